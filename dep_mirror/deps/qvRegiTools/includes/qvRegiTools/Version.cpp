// Version value: packing, the two text forms and the phase letters.

#include <qvRegiTools/Version.h>

#include <qvRegiTools/statusCodes.h>

namespace qvregitools
{

// Constant initialisation makes this value usable from the initialisers of other static objects,
// whatever order those run in.
constinit const Version nullVersion;

namespace
{

// The index of a letter is its phase number, which pack() stores in bits 15-14, so reordering the
// letters would change what existing packed words mean. The array holds no terminator.
constexpr char kPhaseLetters[Version::kMaxPhase + 1] = {'d', 'a', 'b', 'f'};
// Characters of the compact form before the build: major, minor, update, phase letter.
constexpr uint32_t kCompactHeadLength = 4;

// False for the terminator, so the digit loops below stop at the end of the text.
bool isDigit(char c)
{
   return c >= '0' && c <= '9';
}

// Picks the text form for parse(). One point anywhere is enough: "200a13.1" is read as dotted and
// fails at the "a", where a point is expected.
bool containsPoint(const char* text)
{
   for (; *text != '\0'; ++text)
   {
      if (*text == '.')
      {
         return true;
      }
   }
   return false;
}

uint64_t textLength(const char* text)
{
   uint64_t n = 0;
   while (text[n] != '\0')
   {
      ++n;
   }
   return n;
}

// Reads the longest run of decimal digits at position. A missing digit gives
// kStatusMalformedVersion; a run whose value does not fit in 32 bits gives
// kStatusVersionFieldOutOfRange (it cannot be packed).
void readNumber(const char*& position, uint32_t& value, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!isDigit(*position))
   {
      QV_SET_STATUS(status, kStatusMalformedVersion);
      return;
   }
   uint64_t number = 0;
   while (isDigit(*position))
   {
      number = number * 10 + static_cast<uint64_t>(*position - '0');
      ++position;
      // Checking after each digit keeps number at or below UINT32_MAX before the next
      // multiplication, so the 64-bit value cannot overflow however long the run is.
      if (number > UINT32_MAX)
      {
         QV_SET_STATUS(status, kStatusVersionFieldOutOfRange);
         return;
      }
   }
   // Written on success alone; after an error the caller's value is unchanged.
   value = static_cast<uint32_t>(number);
}

void expectPoint(const char*& position, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (*position != '.')
   {
      QV_SET_STATUS(status, kStatusMalformedVersion);
      return;
   }
   ++position;
}

void readPhase(const char*& position, uint32_t& phase, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const char letter = *position;
   phase = Version::phaseFromLetter(letter, status);
   // Never steps over the terminator, so position stays inside the text even when the phase letter
   // is missing.
   if (letter != '\0')
   {
      ++position;
   }
}

// Takes exactly one character, as the compact form has no separators: in "4100f1" the second 0
// lands where the phase letter belongs and is refused.
void readSingleDigit(const char*& position, uint32_t& value, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!isDigit(*position))
   {
      QV_SET_STATUS(status, kStatusMalformedVersion);
      return;
   }
   value = static_cast<uint32_t>(*position - '0');
   ++position;
}

// Refuses trailing text, such as the "x" of "4.6.0f106x", and keeps an earlier error as it is.
void expectEnd(const char* position, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() && *position != '\0')
   {
      QV_SET_STATUS(status, kStatusMalformedVersion);
   }
}

// Writes value in decimal at position, which must have room for 10 digits.
char* writeDecimal(char* position, uint32_t value)
{
   // Digits come out lowest first and are copied back in reverse. The do loop runs once even for
   // 0, which gives "0". No terminator is written.
   char digits[10];
   uint32_t n = 0;
   do
   {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
   } while (value != 0);
   while (n > 0)
   {
      *position++ = digits[--n];
   }
   return position;
}

}  // namespace

Version::Version(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase, uint32_t build,
                 nQVBRALS100::tStatus& status)
    : _packed(0), _extended(0)
{
   pack(major, minor, update, phase, build, status);
}

Version::Version(const char* text, nQVBRALS100::tStatus& status) : _packed(0), _extended(0)
{
   parse(text, status);
}

void Version::pack(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase, uint32_t build,
                   nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Checked before shifting, since a minor of 16 would spill into the major bits. The build needs
   // no check: any 32-bit value fits one of the two words.
   if (major > kMaxMajor || minor > kMaxMinor || update > kMaxUpdate || phase > kMaxPhase)
   {
      QV_SET_STATUS(status, kStatusVersionFieldOutOfRange);
      return;
   }
   // 4.6.0f106 gives 0x04000000 | 0x00600000 | 0xC000, and the build adds 0x6A: 0x0460C06A.
   _packed = (major << 24) | (minor << 20) | (update << 16) | (phase << 14);
   _extended = 0;
   if (build < kFirstExtendedBuild)
   {
      _packed |= build;
   }
   else
   {
      _extended = build;
   }
}

void Version::parse(const char* text, nQVBRALS100::tStatus& status)
{
   // The readers below need no checks between them: each returns at once after an error, and so
   // does pack(), which leaves both words 0.
   QV_RETURN_IF_FATAL(status);
   uint32_t major = 0;
   uint32_t minor = 0;
   uint32_t update = 0;
   uint32_t phase = 0;
   uint32_t build = 0;
   if (text != nullptr && *text != '\0')
   {
      const char* position = text;
      if (containsPoint(text))
      {
         // Fields may have several digits here and their ranges are judged in pack(): "4.16.0f1"
         // parses, then fails as out of range.
         readNumber(position, major, status);
         expectPoint(position, status);
         readNumber(position, minor, status);
         expectPoint(position, status);
         readNumber(position, update, status);
         readPhase(position, phase, status);
         readNumber(position, build, status);
         expectEnd(position, status);
      }
      else if (textLength(text) <= kCompactHeadLength)
      {
         QV_SET_STATUS(status, kStatusMalformedVersion);
      }
      else
      {
         // "200a13081315" gives 2, 0, 0, phase 1 and build 13081315, so the packed word is
         // 0x02004000 and the build goes to the extended word.
         readSingleDigit(position, major, status);
         readSingleDigit(position, minor, status);
         readSingleDigit(position, update, status);
         readPhase(position, phase, status);
         readNumber(position, build, status);
         expectEnd(position, status);
      }
   }
   pack(major, minor, update, phase, build, status);
}

uint32_t Version::getPackedValue(nQVBRALS100::tStatus& status) const
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // The build bits of the packed word are 0 in this case, so returning it alone would lose the
   // build.
   if (_extended != 0)
   {
      QV_SET_STATUS(status, kStatusVersionDoesNotFit);
      return 0;
   }
   return _packed;
}

void Version::toString(char (&buffer)[kTextSize], nQVBRALS100::tStatus& status) const
{
   QV_RETURN_IF_FATAL(status);
   // Longest text: "255.15.15f4294967295" (20 characters).
   char* position = buffer;
   // The getters mask each field to its width, so the text and its terminator take at most 21 of
   // the 32 bytes.
   position = writeDecimal(position, getMajor());
   *position++ = '.';
   position = writeDecimal(position, getMinor());
   *position++ = '.';
   position = writeDecimal(position, getUpdate());
   *position++ = kPhaseLetters[getPhase()];
   position = writeDecimal(position, getBuild());
   *position = '\0';
}

uint32_t Version::phaseFromLetter(char letter, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   for (uint32_t phase = 0; phase <= kMaxPhase; ++phase)
   {
      if (kPhaseLetters[phase] == letter)
      {
         return phase;
      }
   }
   // A text that ends before its phase letter arrives here too, as the terminator matches no
   // entry.
   QV_SET_STATUS(status, kStatusMalformedVersion);
   return 0;
}

char Version::letterFromPhase(uint32_t phase, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, '\0');
   if (phase > kMaxPhase)
   {
      QV_SET_STATUS(status, kStatusMalformedVersion);
      return '\0';
   }
   return kPhaseLetters[phase];
}

}  // namespace qvregitools
