// The functions of the system library that the firmware process provides to a plug-in. The
// plug-in links no library of its own, so these are declared here rather than taken from the
// build machine's headers, whose inline redirections would add symbols the firmware lacks.
#ifndef PLATFORM_LIBC_H
#define PLATFORM_LIBC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FirmwareFILE FILE;

size_t strlen(const char* s);
char* strcpy(char* dest, const char* src);
char* strncpy(char* dest, const char* src, size_t n);
char* strcat(char* dest, const char* src);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* s, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
unsigned long strtoul(const char* s, char** end, int base);

FILE* fopen(const char* path, const char* mode);
char* fgets(char* s, int size, FILE* stream);
int sscanf(const char* s, const char* format, ...);
int fclose(FILE* stream);
char* setlocale(int category, const char* locale);

int open(const char* path, int flags, ...);
long write(int fd, const void* buf, size_t count);
int close(int fd);

void* dlopen(const char* file, int mode);
void* dlsym(void* handle, const char* name);
char* dlerror(void);
int dlclose(void* handle);

// Values as the receiver's system library has them.
enum { LIBC_LC_NUMERIC = 1, LIBC_O_RDWR = 2, LIBC_RTLD_LAZY_GLOBAL = 5 };

#ifdef __cplusplus
}
#endif

#endif
