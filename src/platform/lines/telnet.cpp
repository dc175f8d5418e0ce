// Telnet receive state machine and option negotiation. Supported options
// follow the RFC 1143 rule: a request that confirms the current state, or
// answers our own offer, gets no reply. Unsupported options are refused
// once per direction; a client that keeps asking gets silence.
#include "platform/lines/telnet.h"

#include <cstring>

void Telnet::reset(bool negotiate) { *this = Telnet(negotiate); }

int Telnet::offers(uint8_t* out) {
    static const uint8_t wire[] = {iac, will, optEcho, iac, will, optSga, iac, do_, optSga,
                                   iac, will, optBinary, iac, do_, optBinary};
    local_[optEcho] = local_[optSga] = local_[optBinary] = wantYes;
    remote_[optSga] = remote_[optBinary] = wantYes;
    std::memcpy(out, wire, sizeof wire);
    int n = sizeof wire;
    if (charset_ == charsetToAsk) {
        const uint8_t ask[] = {iac, will, optCharset};
        std::memcpy(out + n, ask, sizeof ask);
        n += sizeof ask;
        charset_ = charsetAsked;
    }
    return n;
}

int Telnet::send(uint8_t byte, uint8_t out[3]) {
    int n = 0;
    if (crSent_ && byte != '\n') n = completeCr(out);
    crSent_ = byte == '\r' && !serverBinary();
    out[n++] = byte;
    if (byte == iac) out[n++] = iac;
    return n;
}

int Telnet::completeCr(uint8_t out[1]) {
    if (!crSent_) return 0;
    crSent_ = false;
    out[0] = 0;
    return 1;
}

int Telnet::receive(const uint8_t* wire, int count, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < count; i++) {
        uint8_t b = wire[i];
        switch (state_) {
            case afterCr:
                state_ = data;
                if (b == 0 || b == '\n') break;  // the rest of the client's Enter
                [[fallthrough]];
            case data:
                if (b == iac) {
                    state_ = command;
                    break;
                }
                out[n++] = b;
                if (b == '\r' && !clientBinary()) state_ = afterCr;
                break;
            case command:
                state_ = data;
                if (b == iac) {
                    out[n++] = iac;
                } else if (b >= will) {
                    verb_ = b;
                    state_ = option;
                } else if (b == sb) {
                    state_ = subOption;
                }  // every other command (NOP, GA, AYT ...) carries nothing for us
                break;
            case option:
                state_ = data;
                if (negotiate_) negotiate(verb_, b);
                break;
            case subOption:
                inCharsetSub_ = b == optCharset && charset_ == charsetAsked;
                subLength_ = 0;
                state_ = b == iac ? subCommand : sub;
                break;
            case sub:
                if (b == iac) state_ = subCommand;
                else subByte(b);
                break;
            case subCommand:  // IAC SE ends it; IAC IAC is an FFh inside it
                state_ = b == se ? data : sub;
                if (b == se) subEnd();
                else if (b == iac) subByte(b);
                break;
        }
    }
    return n;
}

void Telnet::negotiate(uint8_t verb, uint8_t opt) {
    if (opt == optCharset && charsetVerb(verb)) return;
    switch (verb) {
        case will:
            if (theySupport(opt)) agree(remote_[opt], do_, opt);
            else refuseOnce(refusedWill_, dont, opt);
            break;
        case wont:
            if (theySupport(opt)) withdraw(remote_[opt], dont, opt);
            break;
        case do_:
            if (weSupport(opt)) agree(local_[opt], will, opt);
            else refuseOnce(refusedDo_, wont, opt);
            break;
        default:
            if (weSupport(opt)) withdraw(local_[opt], wont, opt);
            break;
    }
}

// The client's answer to our WILL CHARSET: DO, and we ask for UTF-8 or
// IBM437, in that order of preference; DONT, and it tells nothing. Its own
// offers of the option are refused as any other.
bool Telnet::charsetVerb(uint8_t verb) {
    if (charset_ != charsetAsked || (verb != do_ && verb != dont)) return false;
    if (verb == dont) {
        charset_ = charsetRefused;
        return true;
    }
    static const uint8_t request[] = {iac, sb, optCharset, charsetRequest, ';', 'U', 'T', 'F', '-', '8',
                                      ';', 'I', 'B', 'M', '4', '3', '7', iac, se};
    if (replyCount_ + static_cast<int>(sizeof request) <= static_cast<int>(sizeof replies_)) {
        std::memcpy(replies_ + replyCount_, request, sizeof request);
        replyCount_ += sizeof request;
    }
    return true;
}

void Telnet::subByte(uint8_t b) {
    if (inCharsetSub_ && subLength_ < static_cast<int>(sizeof sub_)) sub_[subLength_++] = b;
}

// ACCEPTED and the name of the set the client takes, or REJECTED. A
// REQUEST of the client's own is ignored: ours came first (the server's
// request wins, RFC 2066).
void Telnet::subEnd() {
    if (!inCharsetSub_ || subLength_ == 0) return;
    inCharsetSub_ = false;
    if (sub_[0] == charsetRejected) {
        charset_ = charsetOther;
    } else if (sub_[0] == charsetAccepted) {
        auto is = [&](const char* name) {
            int n = static_cast<int>(std::strlen(name));
            if (subLength_ - 1 != n) return false;
            for (int i = 0; i < n; i++)
                if ((sub_[1 + i] | 0x20) != (name[i] | 0x20)) return false;
            return true;
        };
        charset_ = is("UTF-8") || is("UTF8") ? charsetUtf8 : charsetOther;
    }
}

// A request to switch on: confirmed unless it answers our own offer or
// the option is on already.
void Telnet::agree(Q& q, uint8_t verb, uint8_t opt) {
    if (q == no) reply(verb, opt);
    q = yes;
}

// A request to switch off: acknowledged only when the option was on.
void Telnet::withdraw(Q& q, uint8_t verb, uint8_t opt) {
    if (q == yes) reply(verb, opt);
    q = no;
}

void Telnet::refuseOnce(uint8_t* refused, uint8_t verb, uint8_t opt) {
    uint8_t bit = static_cast<uint8_t>(1u << (opt & 7));
    if (refused[opt >> 3] & bit) return;
    refused[opt >> 3] |= bit;
    reply(verb, opt);
}

void Telnet::reply(uint8_t verb, uint8_t opt) {
    if (replyCount_ + 3 > static_cast<int>(sizeof replies_)) return;  // a flood gets no more answers
    replies_[replyCount_++] = iac;
    replies_[replyCount_++] = verb;
    replies_[replyCount_++] = opt;
}
