#pragma once

#include <cstdint>
#include <string_view>

// CRC-32 as zlib computes it, so that a script can check a text with zlib.crc32.
uint32_t crc32(std::string_view bytes);
