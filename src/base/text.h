// Length-prefixed texts of at most 255 characters, as every text of the
// program is held: a field declared with capacity N keeps at most N
// characters and cuts whatever is assigned or appended beyond that.
// The bytes are also kept zero-terminated so that a text can be handed to
// the platform's file services as it stands.
#pragma once

#include <cstdint>
#include <cstring>

template <int N>
struct Text {
    static_assert(N >= 1 && N <= 255, "texts hold at most 255 characters");
    uint8_t len = 0;
    char data[N + 1] = {};

    Text() = default;
    Text(const char* s) { assign(s, s ? std::strlen(s) : 0); }
    template <int M>
    Text(const Text<M>& t) { assign(t.data, t.len); }

    Text& operator=(const char* s) { assign(s, s ? std::strlen(s) : 0); return *this; }
    template <int M>
    Text& operator=(const Text<M>& t) { assign(t.data, t.len); return *this; }

    void assign(const char* s, size_t n) {
        if (n > N) n = N;
        std::memmove(data, s, n);
        len = static_cast<uint8_t>(n);
        data[len] = 0;
    }
    // Appending past the capacity drops the excess characters.
    Text& operator+=(char c) {
        if (len < N) { data[len++] = c; data[len] = 0; }
        return *this;
    }
    Text& operator+=(const char* s) { append(s, std::strlen(s)); return *this; }
    template <int M>
    Text& operator+=(const Text<M>& t) { append(t.data, t.len); return *this; }
    void append(const char* s, size_t n) {
        size_t room = N - len;
        if (n > room) n = room;
        std::memmove(data + len, s, n);
        len = static_cast<uint8_t>(len + n);
        data[len] = 0;
    }

    int length() const { return len; }
    bool empty() const { return len == 0; }
    char operator[](int i) const { return data[i]; }
    const char* c_str() const { return data; }
    void clear() { len = 0; data[0] = 0; }
    // Removes the last character, if any.
    void dropLast() { if (len > 0) data[--len] = 0; }
    bool contains(const char* s) const { return indexOf(s) >= 0; }
    bool contains(char c) const { return std::memchr(data, c, len) != nullptr; }
    int indexOf(const char* s) const {
        size_t n = std::strlen(s);
        for (int i = 0; i + (int)n <= len; i++)
            if (std::memcmp(data + i, s, n) == 0) return i;
        return -1;
    }
    int indexOf(char c) const {
        const void* p = std::memchr(data, c, len);
        return p ? static_cast<int>(static_cast<const char*>(p) - data) : -1;
    }
    // Characters [from, from + count) as a new text of the same capacity.
    Text slice(int from, int count) const {
        Text t;
        if (from < 0) from = 0;
        if (from > len) from = len;
        if (count > len - from) count = len - from;
        if (count > 0) t.assign(data + from, count);
        return t;
    }
    bool operator==(const char* s) const { return std::strlen(s) == len && std::memcmp(data, s, len) == 0; }
    template <int M>
    bool operator==(const Text<M>& t) const { return t.len == len && std::memcmp(data, t.data, len) == 0; }
};

using Text255 = Text<255>;
