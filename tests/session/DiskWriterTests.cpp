#include "session/DiskWriter.h"

#include <gtest/gtest.h>
