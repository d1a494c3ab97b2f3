// The host's file object: the stand-in only keeps the path.
#include <cstdio>

#include "host/CDosFile.h"

CDosFile::CDosFile(const char* path) { std::snprintf(path_, sizeof path_, "%s", path ? path : ""); }

CDosFile::~CDosFile() {}
