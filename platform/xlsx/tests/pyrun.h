#pragma once
// Runs a Python script (python3 of Debian, with openpyxl, xlwt, xlrd) as the independent peer of
// the workbook tests, and small file helpers.
#include <string>
#include <vector>

namespace xlsxtest {

struct PyResult {
    int code = -1;
    std::string out;
    std::string err;
};
// Runs `script` with the arguments; the script is written to a file of the test's folder.
PyResult python(const std::string& script, const std::vector<std::string>& args = {});
// A fresh path in the test process's private folder.
std::string tempPath(const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace xlsxtest
