// Runs the independent ASF header checker (asf_check.py, a separate parser
// written for the tests) on a file: sizes and counts must agree, the File
// Properties file size must be the real one, and, with a reference file, the
// Data Object and what follows must be unchanged.
#pragma once

#include <string>

namespace qvtest {

struct TAsfCheck {
    bool Ok = false;
    std::string Output;   // "OK ..." and one "ATTR\t..." line per attribute, or "ERROR ..."
    // True when an attribute line (object, stream, language, type, name,
    // value: tab-separated, UTF-8) is present with that object ("cd", "ecd",
    // "md", "mdl"), type ("string", "binary", "bool", "dword", "qword",
    // "word", "guid"), name and value; "*" matches any object or value, and
    // a value ending in "*" matches by its beginning. The type is always
    // compared: a number that became a string is another attribute.
    bool Has(const std::string& where, const std::string& type, const std::string& name,
             const std::string& value) const;
    int Count(const std::string& name) const;  // attribute lines with that name
};

TAsfCheck CheckAsfFile(const std::wstring& file, const std::wstring& dataReference = std::wstring());

} // namespace qvtest
