// The CUDA run-time calls of the GPU package's decoder, as the test program links them: each
// one is recorded by name, then made. The program links with the linker's --wrap of each.
#pragma once

#include <string>
#include <vector>

// Every traced call so far, oldest first, from any thread.
std::vector<std::string> CudaCalls();
