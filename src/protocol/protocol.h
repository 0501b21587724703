#pragma once
// The update-server protocol: how request values are scrambled and signed,
// how requests are sent and answers unscrambled, and how answers become the
// site, category and file lists. Pure text operations; the network and the
// digest come from the platform layer.
#include "protocol/base64.h"
#include "protocol/scramble.h"
