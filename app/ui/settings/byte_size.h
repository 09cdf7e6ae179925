#pragma once

// Moved beside the catalogues, so the account flows can name sizes too.
#include "app/messages/byte_size.h"
