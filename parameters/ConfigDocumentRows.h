#pragma once
// Row lists: a plain text form of a parameter document, from which the
// templates of tests and demos are built and the simulated controllers take
// their configuration rows, so that the two always agree.
//
// One record per line, fields separated by ","; a field may be enclosed in
// double quotes (then it may hold "," and a doubled "" stands for one ");
// blanks around an unquoted field are removed. Blank lines and lines
// starting with "#" are skipped. Records:
//
//   header,<FirmwareName|MoreInfo|Hash|AuthenticationHash>,<text>
//   random,Group,SubGroup,Name,Description,UIType,Address,Data,NbBytes,Protect[,DisplayName]
//   param,Group,SubGroup,Name,Description,UIType,Chip,Address,Data,NbBytes,LowLimit,HighLimit,Protect[,DisplayName[,AsHexa[,UID]]]
//
// "random" and "param" rows keep their order within their section.
#include <string>
#include <vector>

#include "parameters/ConfigDocumentStore.h"
#include "parameters/XxmlStruct.h"

namespace cfgdoc {

// The fields of one line (quotes resolved).
std::vector<std::string> SplitRowListLine(const std::string& line);

// Throws DocumentError naming the line for a line that is not UTF-8, an
// unknown record kind, a wrong number of fields, a header name other than
// the four, or a list without a FirmwareName.
XXMLSTRUCT ParseRowList(const std::string& text);

// The protected document of a row list, in the configuration job's layout
// (the random-access section only when the list has random rows),
// encrypted with the key of role. Errors as ParseRowList and
// EncryptDocument.
std::string BuildProtectedDocument(const std::string& rowListText, KeyRole role);

}  // namespace cfgdoc
