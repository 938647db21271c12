// Helpers of the packaging tests: hex and base64 texts, coreutils' digest, command output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

// Gives two lowercase hex digits per byte, high nibble first; for example, byte 0xa5 gives "a5".
inline std::string Hex(std::string const& bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Gathers 6 bits per character and emits a byte whenever 8 or more are pending, stopping at the
// first '='. For "Zg==", Z (25) and g (32) give 12 bits: the top 8 form 0x66, 'f', and the 4 left
// over are dropped.
inline std::string Base64Decode(std::string const& text) {
    static std::string const alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return bytes;
}

// Standard output of a shell command.
inline std::string CommandOutput(std::string const& command) {
    std::string output;
    // If popen fails, the output is empty.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The hex SHA-512 of the bytes as sha512sum prints it.
inline std::string CoreutilsSha512(std::string const& bytes) {
    // mkstemp fills in the XXXXXX and creates the file; the descriptor is closed and the file is
    // reopened as a stream to write the bytes.
    char path[] = "/tmp/durv_sha512_XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string const output = CommandOutput(std::string("sha512sum ") + path);
    unlink(path);
    // sha512sum prints the 128 hex digits first and the file name after them; the name is cut off.
    return output.substr(0, 128);
}

inline std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
