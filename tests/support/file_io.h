// Whole files and folder listings, as the tests, the fuzz targets and the
// benchmarks read and write them.
#pragma once

#include <string>
#include <vector>

namespace qxtest {

std::string ReadFile(const std::string& path);  // whole file, binary; "" when missing
void WriteFile(const std::string& path, const std::string& content);
std::vector<std::string> ListDir(const std::string& path);  // names, sorted; none when missing

}  // namespace qxtest
