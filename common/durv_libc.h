// Thin wrappers over the C library: the rest of the SDK reaches libc only through these.
// Thread-safe: they keep no state (errno is the calling thread's own).
#pragma once

#include <cstdint>

namespace DURV {

void* Memcpy(void* destination, const void* source, long length);
void* Memset(void* destination, int value, long length);
void* Memmove(void* destination, const void* source, long length);
int Memcmp(const void* a, const void* b, long length);
double Modf(double value, double* integral);
double Fabs(double value);

// Length of a zero-terminated text; 0 for a null text.
int Strlen(const char* text);
int Strcmp(const char* a, const char* b);
int Strncmp(const char* a, const char* b, long count);
// ASCII-only case-insensitive comparison: 'A'..'Z' fold to lower case, nothing else.
int Stricmp(const char* a, const char* b);
const char* Strstr(const char* text, const char* pattern);
char* Strcpy(char* destination, const char* source);
char* Strncpy(char* destination, const char* source, int count);
char* Strcat(char* destination, const char* source);
const char* Strchr(const char* text, char c);
char* Strchr(char* text, char c);
// Heap copy of a text, released with free().
char* Strdup(const char* text);

int Atoi(const char* text);
int64_t Atoi64(const char* text);
long Strtol(const char* text, char** end, int base);
unsigned long Strtoul(const char* text, char** end, int base);
int64_t Strtoi64(const char* text, char** end, int base);
uint64_t Strtoui64(const char* text, char** end, int base);
double Strtod(const char* text, char** end);

bool IsSpace(char c);
bool IsDigit(char c);

// Writes value in base 2..36 (lower-case digits) followed by a zero byte and returns text.
// Base 10 writes negative values of the signed forms with a '-'; other bases write the
// two's-complement bits. A base outside 2..36 writes an empty text. text needs 66 bytes at most.
char* Itoa(int value, char* text, int base);
char* Itoa(long value, char* text, int base);
char* Itoa(unsigned long value, char* text, int base);

} // namespace DURV
