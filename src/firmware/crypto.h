#pragma once
// The firmware code names the digests as its own.
#include "common/crypto.h"

namespace kc::firmware {

using crypto::crc32;
using crypto::Digest;
using crypto::sha256;
using crypto::Sha256;
using crypto::toHex;
using crypto::verifyRsaPss;

}  // namespace kc::firmware
