#pragma once
// The update-server protocol: how request values are scrambled and signed,
// how requests are sent and answers unscrambled, how answers split into
// tables and typed records, where download addresses map locally, and the
// signed release statement. The network, the digests and the signature
// check come from the platform layer.
#include "protocol/answer.h"
#include "protocol/base64.h"
#include "protocol/gbk_split.h"
#include "protocol/path_mapping.h"
#include "protocol/records.h"
#include "protocol/release_statement.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"
