#pragma once

#include <cstdint>

// The package-file reader: existence, size and content of files inside the
// application package. Names are relative to the package's asset root; with
// the script flag set they name script files, which begin with "src/".
//
// This host build reads the files of the package directory
// (engine::Application's package path). Names that would leave it are unknown.
extern "C" {

// A status text, allocated with malloc; the caller frees it with free().
char* DllAUGetLuaStatus(void);
std::int32_t DllAUIsFileExist(const char* fileName, std::int32_t isLua);
// The number of bytes DllAUGetFileContent writes for the same name and flag.
std::uint32_t DllAUGetFileSize(const char* fileName, std::int32_t isLua);
// Writes exactly the size reported by DllAUGetFileSize into buffer.
void DllAUGetFileContent(const char* fileName, unsigned char* buffer, std::int32_t isLua);
void* DllAUCreateInstance(void);
void DllAUDestroyInstance(void);
}
