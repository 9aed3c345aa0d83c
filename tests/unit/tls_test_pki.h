// The test keys and certificates now live with the other test support.
#pragma once

#include "tests/support/tls_test_pki.h"
