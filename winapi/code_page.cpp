// GetACP and GetCPInfo from the locale and from the program's own tables.

#include <windows.h>

#include <langinfo.h>
#include <locale.h>
#include <cstring>
#include <string>

#include "CodePage.h"

namespace {

std::string Normalized(const char* charset) {
  std::string name;
  for (const char* c = charset; *c != '\0'; ++c) {
    if (*c == '-' || *c == '_') continue;
    name += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  }
  return name;
}

UINT CodePageOfCharset(const std::string& name) {
  static const struct {
    const char* charset;
    UINT codePage;
  } kCharsets[] = {
      {"SHIFTJIS", 932}, {"SJIS", 932},      {"CP932", 932},   {"WINDOWS31J", 932},
      {"GBK", 936},      {"GB2312", 936},    {"CP936", 936},   {"EUCKR", 949},
      {"UHC", 949},      {"CP949", 949},     {"BIG5", 950},    {"BIG5HKSCS", 950},
      {"CP950", 950},    {"ISO88591", 1252}, {"CP1252", 1252}, {"UTF8", CP_UTF8},
  };
  for (const auto& known : kCharsets)
    if (name == known.charset) return known.codePage;
  return CP_UTF8;
}

}  // namespace

UINT WINAPI GetACP() {
  // The locale the environment names, without changing the program's own.
  const locale_t named = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (named == nullptr) return CP_UTF8;
  const UINT codePage = CodePageOfCharset(Normalized(nl_langinfo_l(CODESET, named)));
  freelocale(named);
  return codePage;
}

BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
  if (lpCPInfo == nullptr) return FALSE;
  std::memset(lpCPInfo, 0, sizeof *lpCPInfo);
  lpCPInfo->DefaultChar[0] = '?';
  const mbcs::CodePage known = mbcs::KnownCodePage(CodePage);
  if (known.IsUtf8()) {
    lpCPInfo->MaxCharSize = 4;
    return TRUE;
  }
  // The lead bytes as ranges of first and last byte.
  int ranges = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (!known.IsLeadByte(static_cast<unsigned char>(byte))) continue;
    if (ranges > 0 && lpCPInfo->LeadByte[ranges - 1] == byte - 1) {
      lpCPInfo->LeadByte[ranges - 1] = static_cast<BYTE>(byte);
    } else if (ranges + 2 < MAX_LEADBYTES) {
      lpCPInfo->LeadByte[ranges] = lpCPInfo->LeadByte[ranges + 1] = static_cast<BYTE>(byte);
      ranges += 2;
    }
  }
  lpCPInfo->MaxCharSize = ranges > 0 ? 2 : 1;
  return TRUE;
}
