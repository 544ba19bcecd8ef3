// GetACP and GetCPInfo from the locale and from the program's own tables.

#include <windows.h>

#include <langinfo.h>
#include <locale.h>
#include <cstdlib>
#include <cstring>

#include "CodePage.h"
#include "iconv_converter.h"

namespace {

// A set with no number of Windows' is read as iconv reads it.
static_assert(mbcs::kCutOff == 0 && mbcs::kNoCharacter == static_cast<std::size_t>(-1),
              "unixfs::MeasureCharacter answers in mbcs's terms");

// The number of the set the locale `named` speaks. A set with no number of
// Windows' is learnt: read as iconv reads it, or a byte at a time where the
// locale has no character longer than one byte.
UINT CodePageOfLocale(locale_t named) {
  const UINT codePage = unixfs::CodePageOfCharset(nl_langinfo_l(CODESET, named));
  if (codePage < unixfs::FirstOwnCodePage) return codePage;
  const locale_t previous = uselocale(named);
  const std::size_t longest = MB_CUR_MAX;
  uselocale(previous);
  mbcs::Learn(longest > 1 ? mbcs::CodePage::Measured(codePage, longest, unixfs::MeasureCharacter)
                          : mbcs::CodePage::SingleByte(codePage));
  return codePage;
}

}  // namespace

UINT WINAPI GetACP() {
  // The locale the environment names, without changing the program's own.
  const locale_t named = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (named == nullptr) return CP_UTF8;
  const UINT codePage = CodePageOfLocale(named);
  freelocale(named);
  return codePage;
}

BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
  if (lpCPInfo == nullptr) return FALSE;
  std::memset(lpCPInfo, 0, sizeof *lpCPInfo);
  lpCPInfo->DefaultChar[0] = '?';
  const mbcs::CodePage known = mbcs::KnownCodePage(CodePage);
  lpCPInfo->MaxCharSize = static_cast<UINT>(known.MaxCharSize());
  if (known.IsUtf8()) return TRUE;
  // The bytes that open a longer character, as ranges of first and last byte.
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
  return TRUE;
}
