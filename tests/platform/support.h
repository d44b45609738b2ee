// SPDX-License-Identifier: GPL-3.0-or-later
// Small file helpers of the platform tests, written with the standard
// library so that they do not depend on the calls under test; the same ones
// the other tests that build file trees use.
#pragma once

#include "testfiles.h"

namespace testing_support {

using testfiles::put;
using testfiles::slurp;

}  // namespace testing_support
