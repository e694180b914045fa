/*
 * Runs the host's Python checker on a file and keeps its exit status and text output, then answers
 * questions about that output by scanning it line by line. Has and Count both split each line on
 * tabs and look only at seven-field lines that begin with ATTR, so the OK and ERROR lines never
 * match.
 */
#include "tests/support/AsfCheck.h"

#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qvtest {

namespace {
// getline drops a trailing empty field, which is why a line ending in a tab gets an extra push.
// Example: "ATTR\tcd\t0\t\tstring\tTitle\t" yields six fields from the loop and seven with the
// push; without it, that line would be skipped.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) out.push_back(field);
    if (!line.empty() && line.back() == '\t') out.push_back(std::string());  // an empty last field
    return out;
}
} // namespace

bool TAsfCheck::Has(const std::string& where, const std::string& type, const std::string& name,
                    const std::string& value) const {
    std::stringstream in(Output);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        // A value such as "abc*" matches when field 6 starts with "abc", comparing its first
        // size-1 characters. A lone "*" is the any-value case, so the prefix rule needs at least
        // two characters.
        if (f.size() == 7 && f[0] == "ATTR" && (where == "*" || f[1] == where) && f[4] == type && f[5] == name &&
            (value == "*" || f[6] == value ||
             (value.size() > 1 && value.back() == '*' && f[6].compare(0, value.size() - 1, value, 0, value.size() - 1) == 0)))
            return true;
    }
    return false;
}

int TAsfCheck::Count(const std::string& name) const {
    std::stringstream in(Output);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 7 && f[0] == "ATTR" && f[5] == name) ++n;
    }
    return n;
}

TAsfCheck CheckAsfFile(const std::wstring& file, const std::wstring& dataReference) {
    // Each path is converted by HostPath and wrapped in single quotes for the host shell.
    std::string command = "/usr/bin/python3 '" + HostPath(SourceDir() + L"\\tests\\support\\asf_check.py") + "' '" +
                          HostPath(file) + "'";
    if (!dataReference.empty()) command += " --same-data '" + HostPath(dataReference) + "'";
    TAsfCheck result;
    // Ok reflects only the exit code; Output is kept either way, so an ERROR line can still be
    // read.
    result.Ok = RunHostCommand(command, &result.Output) == 0;
    return result;
}

} // namespace qvtest
