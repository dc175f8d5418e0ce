@echo off
rem How a MOSSGATE node runs the menu and acts on the chosen entry.
rem The exit code is twice the entry's slot: A=2, B=4, C=6, D=8, E=10 ...
:menu
roridavo
rem 255: a Ctrl-C at the local keyboard ended it; 1: the sysop sent the caller back
if errorlevel 255 goto end
if errorlevel 12 goto news
if errorlevel 10 goto sysutil
if errorlevel 8 goto usurper
if errorlevel 6 goto bre
if errorlevel 4 goto lord
if errorlevel 2 goto tw2002
goto end
:tw2002
call tw2002.bat
goto menu
:lord
call lord.bat
goto menu
:bre
call bre.bat
goto menu
:usurper
call usurper.bat
goto menu
:sysutil
call sysutil.bat
goto menu
:news
call news.bat
goto menu
:end
