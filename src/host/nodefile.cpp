// The node file. Reading it is not built yet: the host installation always
// counts as absent.
#include "host/nodefile.h"

NodeFileState nodeFile;

void readNodeFile() { nodeFile.loaded = false; }
void closeNodeFile() {}
