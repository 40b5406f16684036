// Lexer and parser of OrvaneScript.
//
// Calls are written in the host's style: the callee followed by its arguments on the same line, separated by blanks
// (`f a b key:c`), or `f()` for none. A call binds tighter than any operator (`sin 30 + 1` is `(sin 30) + 1`);
// arguments are operands (literals, names, parenthesised expressions, with their .property and [index] suffixes).
// A newline ends an expression unless the line ends with an operator or a backslash, or the expression is inside
// brackets of an array or point; `else`, `catch`, `while` (of do-while), `do`/`then`/`collect` may start the next
// line.
#include "ast.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <unordered_set>

#include <QChar>

namespace OrvaneSDK::Script {
namespace {

// Kinds of token the lexer hands to the parser. End closes the token list once. HashParen is the
// pair "#(" taken as one token, which keeps an array opening apart from a #name. Op covers every
// operator, told apart by the token's text. Keywords have no kind of their own: they arrive as
// Ident, and the parser decides from the word and its position whether it is special.
enum class Tok { End, Ident, Int, Float, Time, String, Name, Path, HashParen, LParen, RParen, LBracket, RBracket,
                 Comma, Semi, Colon, Dot, Op };

// One lexeme with its position. Only the fields its kind needs are filled: ival for Int, fval for
// Float and Time, text for the kinds named below. Whitespace carries meaning for the parser
// through nl and sp: `a[1]` is an index while `a [1,2]` passes a point, and nl can end an
// expression. nl implies sp, so a test of sp alone also covers a newline.
struct Token {
    Tok type = Tok::End;
    std::wstring text;    // identifier (as written), string contents, name, path, operator
    std::int64_t ival = 0;
    double fval = 0.0;
    bool ticks = false;   // Time: the literal counts ticks (t) rather than frames (f)
    bool quoted = false;  // Ident written as 'quoted name' (never a keyword)
    int line = 1;
    int col = 1;
    bool nl = false;      // a newline separates it from the previous token
    bool sp = false;      // blank or newline before it
};

// The position goes both into the message text and into the exception's fields; the file goes into
// the field only. Being noreturn, it lets callers end a switch case or a function without a break
// or return after the call.
[[noreturn]] void SyntaxError(const std::wstring& message, int line, int col, const std::wstring& file)
{
    ScriptError e(ScriptError::Type::Syntax,
                  L"-- Syntax error: " + message + L" at line " + std::to_wstring(line) + L", column " +
                      std::to_wstring(col));
    e.line = line;
    e.column = col;
    e.file = file;
    throw e;
}

// Identifier characters by their Unicode category, the same whatever locale the process runs in: a letter (or a
// letter number) or '_' starts a name; decimal digits, combining marks and connector punctuation may follow. Spaces
// of every kind, line and paragraph separators, symbols (emoji among them) and other punctuation end it.
bool IsIdentStart(wchar_t c)
{
    if (c < 0x80)
        return c == L'_' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    // A 32-bit wchar_t can hold values beyond the last Unicode code point, so they are turned away
    // before the category lookup.
    if (static_cast<std::uint32_t>(c) > 0x10FFFFu)
        return false;
    switch (QChar::category(static_cast<uint>(c))) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other: case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}
// Characters allowed after the first one of a name. `a1` is therefore one identifier, while `1a`
// cannot start one. Names after "#" are read with this test alone, so `#1a` is a valid name.
bool IsIdentChar(wchar_t c)
{
    if (c < 0x80)
        return IsIdentStart(c) || (c >= L'0' && c <= L'9');
    // Letters above ASCII are accepted here by the start test; the switch below only adds the
    // categories that may follow a first letter.
    if (IsIdentStart(c))
        return true;
    if (static_cast<std::uint32_t>(c) > 0x10FFFFu)
        return false;
    switch (QChar::category(static_cast<uint>(c))) {
    case QChar::Number_DecimalDigit: case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Turns the whole text into a token list before any parsing starts, so a lexical error anywhere in
// the text is reported ahead of a syntax error earlier in it. Text and file are held by reference
// and must outlive the lexer. One object serves one Run, since the position is not reset.
class Lexer {
public:
    Lexer(const std::wstring& text, const std::wstring& file) : s_(text), file_(file) {}

    // Alternates between skipping blanks and reading one token. The skipping loop gathers nl and
    // sp, which are stored on the next token and then cleared. The returned list ends with an End
    // token, so it is never empty, and the parser relies on that for its lookahead.
    std::vector<Token> Run()
    {
        std::vector<Token> out;
        bool nl = false, sp = false;
        for (;;) {
            // Blanks, newlines, comments, line continuations.
            for (;;) {
                if (pos_ >= s_.size())
                    break;
                wchar_t c = s_[pos_];
                if (c == L'\n') {
                    Advance();
                    nl = sp = true;
                } else if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v') {
                    Advance();
                    sp = true;
                } else if (c == L'-' && Peek(1) == L'-') {
                    // Stops in front of the newline so that the next round sees it and sets nl; a
                    // line comment thus ends an expression as a bare line end does. Because this
                    // test runs before operators are read, `a--b` is `a` followed by a comment,
                    // and a double minus needs a blank or parentheses.
                    while (pos_ < s_.size() && s_[pos_] != L'\n')
                        Advance();
                    sp = true;
                } else if (c == L'/' && Peek(1) == L'*') {
                    // Remembers where the comment opened, as the error for a missing end is only
                    // found at the end of the text.
                    int l = line_, cl = col_;
                    Advance();
                    Advance();
                    for (;;) {
                        if (pos_ >= s_.size())
                            SyntaxError(L"unterminated comment", l, cl, file_);
                        if (s_[pos_] == L'*' && Peek(1) == L'/') {
                            Advance();
                            Advance();
                            break;
                        }
                        if (s_[pos_] == L'\n')
                            nl = true;
                        Advance();
                    }
                    sp = true;
                } else if (c == L'\\' && RestOfLineBlank(pos_ + 1)) {
                    // Line continuation: skip to the next line without a newline mark.
                    while (pos_ < s_.size() && s_[pos_] != L'\n')
                        Advance();
                    // The newline is consumed here rather than by the newline branch above, so nl
                    // is not set by it. The loop above can also stop at the end of the text, where
                    // Advance must not be called.
                    if (pos_ < s_.size())
                        Advance();
                    sp = true;
                } else {
                    break;
                }
            }
            // The position is taken after the blanks and before Lex moves on, so errors point at
            // the first character of the token.
            Token t;
            t.line = line_;
            t.col = col_;
            t.nl = nl;
            // The first token counts as having a blank before it, since nothing stands there to
            // which it could be attached.
            t.sp = sp || out.empty();
            nl = sp = false;
            if (pos_ >= s_.size()) {
                t.type = Tok::End;
                out.push_back(t);
                return out;
            }
            // The previous token is passed because a "." can start a number or a property access
            // depending on what it follows.
            Lex(t, out.empty() ? nullptr : &out.back());
            out.push_back(std::move(t));
        }
    }

private:
    // Gives a NUL past the end, so callers can look ahead without a bounds check. The NUL is no
    // digit, letter or operator and fails their comparisons; "1." at the very end of the text is
    // read as a float for this reason.
    wchar_t Peek(size_t k) const { return pos_ + k < s_.size() ? s_[pos_ + k] : L'\0'; }
    // The lexer moves forward only through here, which keeps line and column in step with the
    // position, also inside strings and comments. The caller makes sure the end is not reached
    // yet.
    void Advance()
    {
        if (s_[pos_] == L'\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }
    // A backslash continues the line only if nothing but blanks follows it up to the newline or
    // the end of the text. With a comment or other text after it, it is left to Lex, which rejects
    // it as an unexpected character.
    bool RestOfLineBlank(size_t p) const
    {
        for (; p < s_.size() && s_[p] != L'\n'; ++p)
            if (s_[p] != L' ' && s_[p] != L'\t' && s_[p] != L'\r')
                return false;
        return true;
    }
    // Whether the previous token can be the end of a value. With no blank between, a "." after
    // such a token is a property access and not the start of a number like `.5`.
    static bool EndsOperand(const Token* prev)
    {
        if (!prev)
            return false;
        switch (prev->type) {
        case Tok::Ident: case Tok::Int: case Tok::Float: case Tok::Time: case Tok::String: case Tok::Name:
        case Tok::Path: case Tok::RParen: case Tok::RBracket:
            return true;
        default:
            return false;
        }
    }

    // Reads one token at the current position, which is not the end of the text. Type and contents
    // go into t, whose position and blank marks are already set. Each branch consumes at least one
    // character or throws, so Run makes progress.
    void Lex(Token& t, const Token* prev)
    {
        wchar_t c = s_[pos_];
        // `.5` starts a number after a blank or where no value precedes it: `x = .5` and `f .5`
        // give the float, while in `a.5` the dot stays a Dot token.
        if (std::iswdigit(static_cast<wint_t>(c)) ||
            (c == L'.' && std::iswdigit(static_cast<wint_t>(Peek(1))) && (t.sp || !EndsOperand(prev)))) {
            LexNumber(t);
            return;
        }
        if (IsIdentStart(c)) {
            size_t start = pos_;
            while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                Advance();
            t.type = Tok::Ident;
            t.text = s_.substr(start, pos_ - start);
            return;
        }
        switch (c) {
        case L'"':
            Advance();
            t.type = Tok::String;
            t.text = LexString(t, false);
            return;
        case L'@':
            if (Peek(1) == L'"') {
                Advance();
                Advance();
                t.type = Tok::String;
                t.text = LexString(t, true);
                return;
            }
            break;
        case L'\'':
            Advance();
            // A quoted name becomes an ordinary Ident with the quoted mark, so a variable or
            // property may be called 'for' without being taken for the keyword.
            t.type = Tok::Ident;
            t.quoted = true;
            t.text = LexQuoted(t);
            return;
        case L'#':
            Advance();
            if (pos_ < s_.size() && s_[pos_] == L'(') {
                Advance();
                t.type = Tok::HashParen;
                return;
            }
            if (pos_ < s_.size() && s_[pos_] == L'\'') {
                Advance();
                t.type = Tok::Name;
                t.text = LexQuoted(t);
                return;
            }
            if (pos_ < s_.size() && IsIdentChar(s_[pos_])) {
                size_t start = pos_;
                while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                    Advance();
                t.type = Tok::Name;
                t.text = s_.substr(start, pos_ - start);
                return;
            }
            // Reached for a "#" followed by anything else, a blank included. The call does not
            // return, so control cannot fall into the next case.
            SyntaxError(L"expected a name or \"(\" after \"#\"", t.line, t.col, file_);
        case L'$': {
            Advance();
            t.type = Tok::Path;
            if (pos_ < s_.size() && s_[pos_] == L'\'') {
                Advance();
                t.text = LexQuoted(t);
                return;
            }
            // An unquoted path takes "*", "?" and "/" as part of its text, so `$a/b*` is one token
            // and a division or product after a path needs a blank before the operator. The text
            // may be empty, which makes a lone "$" a valid token.
            size_t start = pos_;
            while (pos_ < s_.size() &&
                   (IsIdentChar(s_[pos_]) || s_[pos_] == L'*' || s_[pos_] == L'?' || s_[pos_] == L'/'))
                Advance();
            t.text = s_.substr(start, pos_ - start);
            return;
        }
        case L'(': Advance(); t.type = Tok::LParen; return;
        case L')': Advance(); t.type = Tok::RParen; return;
        case L'[': Advance(); t.type = Tok::LBracket; return;
        case L']': Advance(); t.type = Tok::RBracket; return;
        case L',': Advance(); t.type = Tok::Comma; return;
        case L';': Advance(); t.type = Tok::Semi; return;
        case L':': Advance(); t.type = Tok::Colon; return;
        case L'.': Advance(); t.type = Tok::Dot; return;
        case L'+': case L'-': case L'*': case L'/': case L'=': case L'<': case L'>': case L'!': {
            Advance();
            t.type = Tok::Op;
            t.text = std::wstring(1, c);
            // Joins a following "=" to the operator, giving "==", "!=", "<=", ">=" and the
            // compound assignments. "!" is not an operator by itself. The longer form wins, so
            // `a=-1` is "=" and "-", since "-" is not followed by "=".
            if (pos_ < s_.size() && s_[pos_] == L'=') {
                Advance();
                t.text += L'=';
            } else if (c == L'!') {
                SyntaxError(L"unexpected \"!\"", t.line, t.col, file_);
            }
            return;
        }
        case L'^':
        case L'&':
            Advance();
            t.type = Tok::Op;
            t.text = std::wstring(1, c);
            return;
        default:
            break;
        }
        std::wstring ch(1, c);
        SyntaxError(L"unexpected character \"" + ch + L"\"", t.line, t.col, file_);
    }

    // Reads hexadecimal, decimal, float and time literals. No sign is included; the parser builds
    // a negation for a minus. A number running straight into a name character, as in `12ab`, is an
    // error rather than two tokens.
    void LexNumber(Token& t)
    {
        size_t start = pos_;
        // One hex digit is required after the prefix. Without it, `0x` is read as the decimal 0
        // followed by a letter and reported as a bad number.
        if (s_[pos_] == L'0' && (Peek(1) == L'x' || Peek(1) == L'X') && std::iswxdigit(static_cast<wint_t>(Peek(2)))) {
            Advance();
            Advance();
            std::int64_t v = 0;
            while (pos_ < s_.size() && std::iswxdigit(static_cast<wint_t>(s_[pos_]))) {
                wchar_t d = s_[pos_];
                int digit = std::iswdigit(static_cast<wint_t>(d)) ? d - L'0' : (std::towlower(d) - L'a' + 10);
                // The shift is done unsigned because shifting a negative signed value was
                // undefined before C++20. `0x1f` goes 1, then (1 << 4) | 15 = 31; the f is a digit
                // here, not a frame suffix. Sixteen f digits fill all 64 bits and give -1, and
                // digits beyond the sixteenth push the earliest ones out.
                v = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 4) | static_cast<unsigned>(digit));
                Advance();
            }
            t.type = Tok::Int;
            t.ival = v;
            if (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                SyntaxError(L"bad number", t.line, t.col, file_);
            return;
        }
        bool isFloat = false;
        while (pos_ < s_.size() && std::iswdigit(static_cast<wint_t>(s_[pos_])))
            Advance();
        // A dot belongs to the number if a digit follows, or if what follows cannot start a name.
        // So `1.5` and `1.` are floats, while `1.x` is the integer 1, a dot and a property name.
        // `1.e5` also falls under the last case.
        if (pos_ < s_.size() && s_[pos_] == L'.' && std::iswdigit(static_cast<wint_t>(Peek(1)))) {
            isFloat = true;
            Advance();
            while (pos_ < s_.size() && std::iswdigit(static_cast<wint_t>(s_[pos_])))
                Advance();
        } else if (pos_ < s_.size() && s_[pos_] == L'.' && !IsIdentStart(Peek(1))) {
            // "1." is the float 1.0
            isFloat = true;
            Advance();
        }
        // The exponent is consumed only if a digit follows the "e" and its optional sign. `2e3` is
        // the float 2000.0; in `2e` the letter stays behind and leads to the bad number error
        // below.
        if (pos_ < s_.size() && (s_[pos_] == L'e' || s_[pos_] == L'E')) {
            size_t k = 1;
            if (Peek(1) == L'+' || Peek(1) == L'-')
                k = 2;
            if (std::iswdigit(static_cast<wint_t>(Peek(k)))) {
                isFloat = true;
                for (size_t i = 0; i < k; ++i)
                    Advance();
                while (pos_ < s_.size() && std::iswdigit(static_cast<wint_t>(s_[pos_])))
                    Advance();
            }
        }
        std::wstring text = s_.substr(start, pos_ - start);
        // Every character gathered so far is a digit, dot, sign or exponent letter, so narrowing
        // it for strtod and strtoull loses nothing.
        std::string narrow(text.begin(), text.end());
        // A time suffix must be the last character of the word: `10f` is ten frames and `10t` ten
        // ticks, but `10fx` is a bad number. The value is kept as a double, so `2.5f` works too.
        if (pos_ < s_.size() && (s_[pos_] == L'f' || s_[pos_] == L'F' || s_[pos_] == L't' || s_[pos_] == L'T') &&
            !IsIdentChar(Peek(1))) {
            t.type = Tok::Time;
            t.ticks = s_[pos_] == L't' || s_[pos_] == L'T';
            t.fval = std::strtod(narrow.c_str(), nullptr);
            Advance();
            return;
        }
        if (pos_ < s_.size() && IsIdentChar(s_[pos_]))
            SyntaxError(L"bad number \"" + text + std::wstring(1, s_[pos_]) + L"\"", t.line, t.col, file_);
        if (isFloat) {
            t.type = Tok::Float;
            t.fval = std::strtod(narrow.c_str(), nullptr);
        } else {
            // strtoull reports overflow through errno, which it does not clear on success, hence
            // the reset. An integer beyond the signed 64-bit range becomes a float instead of an
            // error: 9223372036854775807 stays Int, and one more than that is a Float.
            errno = 0;
            unsigned long long v = std::strtoull(narrow.c_str(), nullptr, 10);
            if (errno == ERANGE || v > static_cast<unsigned long long>(INT64_MAX)) {
                t.type = Tok::Float;
                t.fval = std::strtod(narrow.c_str(), nullptr);
            } else {
                t.type = Tok::Int;
                t.ival = static_cast<std::int64_t>(v);
            }
        }
    }

    // Reads up to the closing quote, the opening one being consumed already. Newlines are allowed
    // inside. t supplies the position of the opening, which is where a missing end is reported. In
    // a verbatim string a backslash is plain text, so the first quote always ends it.
    std::wstring LexString(const Token& t, bool verbatim)
    {
        std::wstring out;
        for (;;) {
            if (pos_ >= s_.size())
                SyntaxError(L"unterminated string", t.line, t.col, file_);
            wchar_t c = s_[pos_];
            if (c == L'"') {
                Advance();
                return out;
            }
            if (c == L'\\' && !verbatim && pos_ + 1 < s_.size()) {
                wchar_t e = s_[pos_ + 1];
                Advance();
                Advance();
                switch (e) {
                case L'n': out += L'\n'; break;
                case L't': out += L'\t'; break;
                case L'r': out += L'\r'; break;
                case L'"': out += L'"'; break;
                case L'\\': out += L'\\'; break;
                case L'%': out += L'%'; break;
                // An unknown escape keeps its backslash: `\d` stays as two characters. In a
                // Windows path, therefore, `\d` survives while `\n` or `\t` turns into a control
                // character unless the string is verbatim or the backslash is doubled.
                default: out += L'\\'; out += e; break;
                }
                continue;
            }
            out += c;
            Advance();
        }
    }

    // '...' (quoted names and paths): \' and \\ are escapes.
    std::wstring LexQuoted(const Token& t)
    {
        std::wstring out;
        for (;;) {
            // Unlike strings, a quoted name must end on its own line.
            if (pos_ >= s_.size() || s_[pos_] == L'\n')
                SyntaxError(L"unterminated quoted name", t.line, t.col, file_);
            wchar_t c = s_[pos_];
            if (c == L'\'') {
                Advance();
                return out;
            }
            if (c == L'\\' && (Peek(1) == L'\'' || Peek(1) == L'\\')) {
                Advance();
                // Only the character after the backslash is kept. Any other backslash falls
                // through to the plain case below and remains in the name.
                out += s_[pos_];
                Advance();
                continue;
            }
            out += c;
            Advance();
        }
    }

    // References to the strings given to the constructor; no copy is made.
    const std::wstring& s_;
    const std::wstring& file_;
    size_t pos_ = 0;
    int line_ = 1;
    int col_ = 1;
};

// Words that can never be a variable or start an argument.
const std::unordered_set<std::wstring>& Reserved()
{
    // Built once on first use. Entries must be in lower case, since lookups lower the word first.
    // Words special only in certain places, such as `time`, `coordsys` and `default`, are absent
    // and stay usable as names. `on` and `off` are here to keep them from being variables, and
    // StartsArgument and Primary accept them as values.
    static const std::unordered_set<std::wstring> words = {
        L"and", L"or", L"not", L"if", L"then", L"else", L"do", L"while", L"for", L"in", L"to", L"by", L"where",
        L"collect", L"case", L"of", L"fn", L"function", L"return", L"exit", L"continue", L"try", L"catch",
        L"throw", L"local", L"global", L"with", L"as", L"undo", L"animate", L"at", L"struct", L"rollout",
        L"utility", L"mapped", L"plugin", L"macroscript", L"tool", L"on", L"off"};
    return words;
}

// Recursive descent over the finished token list, with one method per precedence level: Expr picks
// control words, then Assignment, OrExpr, AndExpr, NotExpr, Compare, Sum, Product, Unary, Power,
// AsExpr, CallExpr and Operand, from loosest to tightest. Each method starts at its first token
// and leaves the position just after its last one. The first error throws; there is no recovery.
class Parser {
public:
    Parser(std::vector<Token> toks, const std::wstring& file) : t_(std::move(toks)), file_(file) {}

    // The text is parsed like the inside of a parenthesised block, but ended by End. An empty text
    // gives a block without children. The block's flag is not set here, unlike for blocks made by
    // Primary.
    NodePtr Program()
    {
        auto block = Make(NodeType::Block, Cur());
        SkipSeparators();
        while (Cur().type != Tok::End) {
            block->kids.push_back(Expr());
            ExpectSeparatorOr(Tok::End);
            SkipSeparators();
        }
        return block;
    }

private:
    // Counts Nest objects alive at once, not parentheses. A plain parenthesis costs two, one in
    // Expr and one in Operand: 199 of them around a literal reach 2 * 199 + 2 = 400 and pass, and
    // one more fails. The limit turns very deep input into a syntax error instead of a stack
    // overflow.
    static constexpr int kMaxNesting = 400;

    const Token& Cur() const { return t_[p_]; }
    // Looking past the end gives the End token, so lookahead by one or two is valid at any
    // position.
    const Token& At(size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    // Stays on End once it is reached, so Cur() is valid at all times.
    void Next() { if (p_ + 1 < t_.size()) ++p_; }

    NodePtr Make(NodeType type, const Token& at)
    {
        auto n = std::make_shared<Node>(type, at.line, at.col);
        return n;
    }

    // A literal of value v at token c, which is consumed.
    NodePtr LiteralAt(const Token& c, Value v)
    {
        auto n = Make(NodeType::Literal, c);
        n->value = std::move(v);
        // c usually is the current token; moving on changes only the index, so the reference stays
        // good.
        Next();
        return n;
    }

    // Sets noCalls_ for the lifetime of the scope and puts the old value back after it.
    struct NoCallsScope {
        bool& flag;
        bool saved;
        NoCallsScope(bool& f, bool value) : flag(f), saved(f) { flag = value; }
        ~NoCallsScope() { flag = saved; }
        NoCallsScope(const NoCallsScope&) = delete;
        NoCallsScope& operator=(const NoCallsScope&) = delete;
    };

    // Expressions separated by commas into kids (at least one).
    void CommaList(std::vector<NodePtr>& kids)
    {
        for (;;) {
            kids.push_back(Expr());
            if (Cur().type != Tok::Comma)
                return;
            Next();
        }
    }

    // A control word, an expression, the word `middle` and a second expression (while-do, do-while, try-catch).
    NodePtr TwoPartExpr(NodeType type, const wchar_t* middle, const wchar_t* expected)
    {
        auto n = Make(type, Cur());
        Next();
        n->kids.push_back(Expr());
        if (!IsWord(Cur(), middle))
            Expected(expected);
        Next();
        n->kids.push_back(Expr());
        return n;
    }

    static std::wstring Describe(const Token& t)
    {
        switch (t.type) {
        case Tok::End: return L"end of text";
        case Tok::Ident: return L"\"" + t.text + L"\"";
        case Tok::Int: case Tok::Float: case Tok::Time: return L"a number";
        case Tok::String: return L"a string";
        case Tok::Name: return L"#" + t.text;
        case Tok::Path: return L"$" + t.text;
        case Tok::HashParen: return L"\"#(\"";
        case Tok::LParen: return L"\"(\"";
        case Tok::RParen: return L"\")\"";
        case Tok::LBracket: return L"\"[\"";
        case Tok::RBracket: return L"\"]\"";
        case Tok::Comma: return L"\",\"";
        case Tok::Semi: return L"\";\"";
        case Tok::Colon: return L"\":\"";
        case Tok::Dot: return L"\".\"";
        case Tok::Op: return L"\"" + t.text + L"\"";
        }
        return L"?";
    }

    [[noreturn]] void Fail(const std::wstring& message, const Token& at) { SyntaxError(message, at.line, at.col, file_); }
    // The text ended inside a parenthesis opened at `open`.
    [[noreturn]] void Unclosed(const Token& open)
    {
        Expected(L"\")\" (to close line " + std::to_wstring(open.line) + L", column " + std::to_wstring(open.col) + L")");
    }
    [[noreturn]] void Expected(const std::wstring& what) { Fail(L"expected " + what + L", got " + Describe(Cur()), Cur()); }

    // Keywords compare without regard to case, and a quoted identifier never matches.
    bool IsWord(const Token& t, const wchar_t* word) const
    {
        return t.type == Tok::Ident && !t.quoted && EqualNoCase(t.text, word);
    }
    bool IsReserved(const Token& t) const
    {
        return t.type == Tok::Ident && !t.quoted && Reserved().count(LowerCase(t.text)) != 0;
    }
    bool IsOp(const Token& t, const wchar_t* op) const { return t.type == Tok::Op && t.text == op; }
    // The current word is followed right away by "()": a call without arguments, as in undo() (the undo
    // primitive), never the start of a context.
    bool IsEmptyCall() const
    {
        // The parenthesis must touch the word. With a blank, as in `undo ()`, the word still
        // starts a context.
        return At(1).type == Tok::LParen && !At(1).sp && At(2).type == Tok::RParen;
    }

    void SkipNewlinesBeforeWord(const wchar_t* word)
    {
        // A keyword continuing the expression may stand on the next line: nothing to skip in the token list,
        // newlines are only marks. Kept for readability at call sites.
        (void)word;
    }
    void SkipSeparators()
    {
        while (Cur().type == Tok::Semi)
            Next();
    }
    // After an expression in a block: a ';', a newline before the next token, or the closing token.
    void ExpectSeparatorOr(Tok closing)
    {
        const Token& c = Cur();
        if (c.type == Tok::Semi || c.type == closing || c.nl)
            return;
        if (closing == Tok::RParen)
            Expected(L"\")\"");
        Fail(L"unexpected " + Describe(c), c);
    }

    // Depth guard placed in the methods that can recurse without limit. Any new recursive path
    // through the parser needs one on its way. If the constructor throws, the destructor does not
    // run and the count stays raised, which no longer matters as the exception ends the parse.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser)
        {
            if (++p.depth_ > kMaxNesting)
                p.Fail(L"expression nested too deeply", p.Cur());
        }
        ~Nest() { --p.depth_; }
    };

    // Whether a block can define a name in its own scope (an assignment, declaration or function definition not
    // inside a nested block, loop or function); blocks that cannot need no scope of their own. Walks without
    // recursion: operator chains make deep trees.
    static bool DefinesNames(const Node& block)
    {
        std::vector<const Node*> work;
        for (const NodePtr& k : block.kids)
            if (k)
                work.push_back(k.get());
        while (!work.empty()) {
            const Node* n = work.back();
            work.pop_back();
            if (n->type == NodeType::Assign || n->type == NodeType::Decl || n->type == NodeType::FnDef)
                return true;
            if (n->type == NodeType::Block || n->type == NodeType::For || n->type == NodeType::ForIn)
                continue;  // names assigned in there belong to its own scope
            for (const NodePtr& k : n->kids)
                if (k)
                    work.push_back(k.get());
            for (const auto& kw : n->keywords)
                if (kw.second)
                    work.push_back(kw.second.get());
            for (const auto& [label, body] : n->cases) {
                if (label)
                    work.push_back(label.get());
                if (body)
                    work.push_back(body.get());
            }
        }
        return false;
    }

    // ---------------------------------------------------------------- expressions
    NodePtr Expr()
    {
        Nest nest(*this);
        const Token& c = Cur();
        if (c.type == Tok::Ident && !c.quoted) {
            std::wstring w = LowerCase(c.text);
            if (w == L"if") return IfExpr();
            if (w == L"for") return ForExpr();
            if (w == L"while") return WhileExpr();
            if (w == L"do") return DoExpr();
            if (w == L"case") return CaseExpr();
            if (w == L"fn" || w == L"function") return FnExpr();
            if (w == L"return" || w == L"exit") return ReturnExpr(w == L"exit");
            if (w == L"continue") {
                auto n = Make(NodeType::Continue, c);
                Next();
                return n;
            }
            if (w == L"try") return TryExpr();
            if (w == L"throw") return ThrowExpr();
            if (w == L"local" || w == L"global") return DeclExpr(w == L"global");
            if (w == L"with" || (w == L"undo" && !IsEmptyCall()) || w == L"animate" ||
                (w == L"at" && IsWord(At(1), L"time")) || (w == L"in" && IsWord(At(1), L"coordsys")))
                return ContextExpr();
            if (w == L"struct" || w == L"rollout" || w == L"utility" || w == L"mapped" || w == L"plugin" ||
                w == L"macroscript" || w == L"tool")
                Fail(L"\"" + c.text + L"\" definitions are not supported", c);
        }
        return Assignment();
    }

    NodePtr Assignment()
    {
        // The left side is parsed as an ordinary expression and checked afterwards, since whether
        // it is a target is known only when the operator is seen. `f a = 1` therefore fails here,
        // its left side being a call.
        NodePtr lhs = OrExpr();
        const Token& c = Cur();
        if (c.type == Tok::Op && !c.nl &&
            (c.text == L"=" || c.text == L"+=" || c.text == L"-=" || c.text == L"*=" || c.text == L"/=")) {
            if (lhs->type != NodeType::Var && lhs->type != NodeType::Property && lhs->type != NodeType::Index)
                Fail(L"cannot assign to this expression", c);
            auto n = Make(NodeType::Assign, c);
            // 0 marks plain assignment; otherwise the arithmetic operator itself, such as '+' for
            // "+=".
            n->op = c.text == L"=" ? 0 : c.text[0];
            Next();
            n->kids.push_back(lhs);
            // The right side is a full expression, so assignments group to the right, `a = b = 1`
            // being `a = (b = 1)`, and control expressions can be assigned.
            n->kids.push_back(Expr());
            return n;
        }
        return lhs;
    }

    NodePtr Binary(NodeType type, int op, const Token& at, NodePtr l, NodePtr r)
    {
        auto n = Make(type, at);
        n->op = op;
        n->kids.push_back(std::move(l));
        n->kids.push_back(std::move(r));
        return n;
    }

    // Like the levels below, it loops for left grouping, so a long chain makes a deep tree without
    // deep recursion. Only the operator's nl mark is tested: a newline before it ends the
    // expression, one after it does not.
    NodePtr OrExpr()
    {
        NodePtr l = AndExpr();
        while (IsWord(Cur(), L"or") && !Cur().nl) {
            // The reference outlives the Next() because the token list is not changed while
            // parsing.
            const Token& at = Cur();
            Next();
            l = Binary(NodeType::Or, 0, at, l, AndExpr());
        }
        return l;
    }
    NodePtr AndExpr()
    {
        NodePtr l = NotExpr();
        while (IsWord(Cur(), L"and") && !Cur().nl) {
            const Token& at = Cur();
            Next();
            l = Binary(NodeType::And, 0, at, l, NotExpr());
        }
        return l;
    }
    // Binds looser than comparisons and tighter than `and`: `not a == b and c` is `(not (a == b))
    // and c`.
    NodePtr NotExpr()
    {
        if (IsWord(Cur(), L"not")) {
            Nest nest(*this);
            auto n = Make(NodeType::Not, Cur());
            Next();
            n->kids.push_back(NotExpr());
            return n;
        }
        return Compare();
    }
    // Comparisons share one level and group to the left, so `a < b < c` compares the result of `a
    // < b` with c. An operator of another level, such as "=", is returned unconsumed for the
    // caller.
    NodePtr Compare()
    {
        NodePtr l = Sum();
        for (;;) {
            const Token& c = Cur();
            if (c.type != Tok::Op || c.nl)
                return l;
            int op;
            if (c.text == L"==") op = OpEQ;
            else if (c.text == L"!=") op = OpNE;
            else if (c.text == L"<") op = '<';
            else if (c.text == L"<=") op = OpLE;
            else if (c.text == L">") op = '>';
            else if (c.text == L">=") op = OpGE;
            else return l;
            Next();
            l = Binary(NodeType::Binary, op, c, l, Sum());
        }
    }
    NodePtr Sum()
    {
        NodePtr l = Product();
        for (;;) {
            const Token& c = Cur();
            if (c.type != Tok::Op || c.nl || (c.text != L"+" && c.text != L"-"))
                return l;
            Next();
            l = Binary(NodeType::Binary, c.text[0], c, l, Product());
        }
    }
    NodePtr Product()
    {
        NodePtr l = Unary();
        for (;;) {
            const Token& c = Cur();
            if (c.type != Tok::Op || c.nl || (c.text != L"*" && c.text != L"/"))
                return l;
            Next();
            l = Binary(NodeType::Binary, c.text[0], c, l, Unary());
        }
    }
    // Looser than "^", so `-2 ^ 2` is `-(2 ^ 2)`.
    NodePtr Unary()
    {
        if (IsOp(Cur(), L"-")) {
            Nest nest(*this);
            auto n = Make(NodeType::Neg, Cur());
            Next();
            n->kids.push_back(Unary());
            return n;
        }
        return Power();
    }
    NodePtr Power()
    {
        NodePtr base = AsExpr();
        if (IsOp(Cur(), L"^") && !Cur().nl) {
            Nest nest(*this);
            const Token& at = Cur();
            Next();
            // The exponent goes back to Unary, which permits `2 ^ -1` and groups to the right: `2
            // ^ 3 ^ 2` is 2 ^ 9 = 512.
            return Binary(NodeType::Binary, '^', at, base, Unary());
        }
        return base;
    }
    NodePtr AsExpr()
    {
        NodePtr v = CallExpr();
        while (IsWord(Cur(), L"as") && !Cur().nl) {
            auto n = Make(NodeType::As, Cur());
            Next();
            n->kids.push_back(v);
            // The target is a single operand, so conversions can be chained: `x as a as b`
            // converts twice, left to right. As `as` is reserved it cannot be an argument, and `f
            // x as a` converts the result of the call.
            n->kids.push_back(Operand());
            v = n;
        }
        return v;
    }

    // Whether the current token, on the callee's line, starts an argument of a call.
    bool StartsArgument() const
    {
        // Decides between a call and a plain value, and where an argument list ends. The newline
        // test is what keeps the next line from becoming arguments. A reserved word also stops the
        // list, which is how `if f x then` finds its `then`.
        const Token& c = Cur();
        if (c.nl || noCalls_)
            return false;
        switch (c.type) {
        case Tok::Int: case Tok::Float: case Tok::Time: case Tok::String: case Tok::Name: case Tok::Path:
        case Tok::HashParen: case Tok::LParen:
            return true;
        case Tok::LBracket:
            return c.sp;  // a[1] indexes; f [1,2,3] passes a point
        case Tok::Ident:
            if (c.quoted)
                return true;
            if (IsWord(c, L"on") || IsWord(c, L"off"))
                return true;
            return !IsReserved(c);
        case Tok::Op:
            // f -1: a minus after a blank and directly before its operand is a negative argument; f &x passes x
            // by reference.
            if ((c.text == L"-" || c.text == L"&") && c.sp) {
                const Token& n = At(1);
                // Blanks decide: `a - 1` and `a-1` subtract, while `a -1` calls a with -1. An
                // operator after the sign, as in `f - -1`, also leaves it as a subtraction.
                return !n.sp && !n.nl && n.type != Tok::Op && n.type != Tok::End;
            }
            return false;
        default:
            return false;
        }
    }

    NodePtr CallExpr()
    {
        NodePtr callee = Operand();
        for (;;) {
            // f(): a call without arguments; more suffixes may follow.
            if (Cur().type == Tok::LParen && !Cur().nl && At(1).type == Tok::RParen) {
                auto call = Make(NodeType::Call, Cur());
                call->kids.push_back(callee);
                Next();
                Next();
                callee = Suffixes(call);
                continue;
            }
            break;
        }
        if (!StartsArgument())
            return callee;
        auto call = Make(NodeType::Call, Cur());
        // The call takes the position of its callee, not of the first argument at which it was
        // made.
        call->line = callee->line;
        call->column = callee->column;
        call->kids.push_back(callee);
        while (StartsArgument()) {
            const Token& c = Cur();
            // A colon directly after a word makes a keyword argument; its value may follow after
            // blanks. Keyword arguments can be mixed with positional ones and are kept apart from
            // them, each group in written order.
            if (c.type == Tok::Ident && At(1).type == Tok::Colon && !At(1).sp) {
                std::wstring name = c.text;
                Next();
                Next();
                call->keywords.emplace_back(name, Argument());
            } else {
                call->kids.push_back(Argument());
            }
        }
        return call;
    }

    // One argument of a call, also used where a value must not swallow what follows it. It takes
    // no binary operators: in `f a + 1` the argument is a. Signs are handled here because Operand
    // does not know them.
    NodePtr Argument()
    {
        if (IsOp(Cur(), L"&")) {
            // &place: the argument is the place itself, which the callee may write back to.
            auto n = Make(NodeType::Ref, Cur());
            Next();
            const Token& at = Cur();
            NodePtr place = Operand();
            if (place->type != NodeType::Var && place->type != NodeType::Property && place->type != NodeType::Index)
                Fail(L"expected a variable, property or array element after \"&\"", at);
            n->kids.push_back(place);
            return n;
        }
        if (IsOp(Cur(), L"-")) {
            Nest nest(*this);
            auto n = Make(NodeType::Neg, Cur());
            Next();
            n->kids.push_back(Argument());
            return n;
        }
        return Operand();
    }

    // A primary with its .property, .'quoted property' and [index] suffixes.
    NodePtr Operand()
    {
        Nest nest(*this);
        return Suffixes(Primary());
    }

    NodePtr Suffixes(NodePtr v)
    {
        for (;;) {
            const Token& c = Cur();
            if (c.type == Tok::Dot && !c.nl) {
                Next();
                const Token& name = Cur();
                // Any identifier will do, reserved words included, since nothing else can stand
                // after the dot.
                if (name.type != Tok::Ident)
                    Expected(L"a property name after \".\"");
                auto n = Make(NodeType::Property, name);
                n->name = name.text;
                n->key = LowerCase(name.text);
                n->kids.push_back(v);
                Next();
                v = n;
            } else if (c.type == Tok::LBracket && !c.sp) {
                auto n = Make(NodeType::Index, c);
                Next();
                n->kids.push_back(v);
                n->kids.push_back(Expr());
                if (Cur().type != Tok::RBracket)
                    Expected(L"\"]\"");
                Next();
                v = n;
            } else {
                return v;
            }
        }
    }

    NodePtr Primary()
    {
        const Token& c = Cur();
        switch (c.type) {
        case Tok::Int:
            return LiteralAt(c, Value::Integer(c.ival));
        case Tok::Float:
            return LiteralAt(c, Value::Float(c.fval));
        case Tok::Time: {
            auto n = Make(NodeType::TimeLit, c);
            n->number = c.fval;
            n->flag = c.ticks;
            Next();
            return n;
        }
        case Tok::String:
            return LiteralAt(c, Value::String(c.text));
        case Tok::Name:
            return LiteralAt(c, Value::Name(c.text));
        case Tok::Path: {
            auto n = Make(NodeType::Path, c);
            n->name = c.text;
            Next();
            return n;
        }
        case Tok::HashParen: {
            auto n = Make(NodeType::ArrayLit, c);
            Next();
            // Brackets make clear where an expression ends, so calls are allowed again inside them
            // even within a case label. The same holds for points and blocks below.
            NoCallsScope calls(noCalls_, false);
            if (Cur().type != Tok::RParen)
                CommaList(n->kids);
            if (Cur().type != Tok::RParen)
                Expected(L"\",\" or \")\"");
            Next();
            return n;
        }
        case Tok::LBracket: {
            auto n = Make(NodeType::PointLit, c);
            Next();
            NoCallsScope calls(noCalls_, false);
            CommaList(n->kids);
            if (Cur().type != Tok::RBracket)
                Expected(L"\",\" or \"]\"");
            // Checked after the closing bracket was seen, and reported at the opening one.
            if (n->kids.size() < 2 || n->kids.size() > 3)
                Fail(L"a point has 2 or 3 components", c);
            Next();
            return n;
        }
        case Tok::LParen: {
            auto n = Make(NodeType::Block, c);
            Next();
            NoCallsScope calls(noCalls_, false);
            SkipSeparators();
            while (Cur().type != Tok::RParen) {
                if (Cur().type == Tok::End)
                    Unclosed(c);
                n->kids.push_back(Expr());
                // Tested again after the expression, as ExpectSeparatorOr would otherwise report
                // the end of the text without telling which parenthesis is open.
                if (Cur().type == Tok::End)
                    Unclosed(c);
                ExpectSeparatorOr(Tok::RParen);
                SkipSeparators();
            }
            Next();
            // Must come after all children are in place, since the search looks through them.
            n->flag = DefinesNames(*n);
            return n;
        }
        case Tok::Ident: {
            if (!c.quoted) {
                std::wstring w = LowerCase(c.text);
                auto lit = [&](Value v) { return LiteralAt(c, std::move(v)); };
                if (w == L"true" || w == L"on") return lit(Value::Bool(true));
                if (w == L"false" || w == L"off") return lit(Value::Bool(false));
                if (w == L"undefined") return lit(Value::Undefined());
                if (w == L"unsupplied") return lit(Value::Unsupplied());
                if (w == L"ok") return lit(Value::Ok());
                // The words handed to Expr below must be ones Expr consumes under the same
                // conditions. Otherwise it would come back here at the same token, again and again
                // until the nesting limit. `undo()` is let through to become a variable that
                // CallExpr then calls.
                if (IsReserved(c) && !(w == L"undo" && IsEmptyCall())) {
                    // Control expressions are allowed as operands: f (if a then b else c) needs no more than
                    // the parentheses, but `x = if ...` reaches here through Expr already.
                    if (w == L"if" || w == L"for" || w == L"while" || w == L"do" || w == L"case" || w == L"try" ||
                        w == L"fn" || w == L"function" || w == L"undo" || w == L"animate" || w == L"with" ||
                        (w == L"at" && IsWord(At(1), L"time")) || (w == L"in" && IsWord(At(1), L"coordsys")))
                        return Expr();
                    Fail(L"unexpected " + Describe(c), c);
                }
            }
            auto n = Make(NodeType::Var, c);
            n->name = c.text;
            n->key = LowerCase(c.text);
            Next();
            return n;
        }
        default:
            break;
        }
        Fail(L"unexpected " + Describe(c), c);
    }

    // ---------------------------------------------------------------- control expressions
    NodePtr IfExpr()
    {
        auto n = Make(NodeType::If, Cur());
        Next();
        n->kids.push_back(Expr());
        if (IsWord(Cur(), L"then")) {
            Next();
            n->kids.push_back(Expr());
            // An else on the next line is still taken, and with nested ifs it goes to the
            // innermost one, which looks for it first. The `do` form has no else branch.
            if (IsWord(Cur(), L"else")) {
                Next();
                n->kids.push_back(Expr());
            }
        } else if (IsWord(Cur(), L"do")) {
            Next();
            n->kids.push_back(Expr());
        } else {
            Expected(L"\"then\" or \"do\"");
        }
        return n;
    }

    NodePtr ForExpr()
    {
        // The loop node can be made only once the form is known, so the position of the first word
        // is kept until then.
        const Token& start = Cur();
        Next();
        if (Cur().type != Tok::Ident || IsReserved(Cur()))
            Expected(L"a loop variable");
        std::wstring name = Cur().text;
        Next();
        NodePtr n;
        if (IsOp(Cur(), L"=")) {
            n = Make(NodeType::For, start);
            Next();
            // The bounds are parsed below the level of assignment. `to`, `by`, `where`, `do` and
            // `collect` are reserved and therefore end calls inside them: `for i = f a to 10`
            // calls f with a.
            n->kids.push_back(OrExpr());
            if (!IsWord(Cur(), L"to"))
                Expected(L"\"to\"");
            Next();
            n->kids.push_back(OrExpr());
        } else if (IsWord(Cur(), L"in")) {
            Next();
            NodePtr coll = OrExpr();
            // `in` followed by a `to` is accepted as another spelling of the range form.
            if (IsWord(Cur(), L"to")) {
                n = Make(NodeType::For, start);
                Next();
                n->kids.push_back(coll);
                n->kids.push_back(OrExpr());
            } else {
                n = Make(NodeType::ForIn, start);
                n->kids.push_back(coll);
            }
        } else {
            Expected(L"\"=\" or \"in\"");
        }
        if (n->type == NodeType::For && IsWord(Cur(), L"by")) {
            Next();
            n->kids.push_back(OrExpr());
            // The children of a range are start, end and, if flag2 is set, step. A loop over a
            // collection takes no `by`.
            n->flag2 = true;
        }
        n->name = name;
        n->key = LowerCase(name);
        if (IsWord(Cur(), L"where")) {
            Next();
            n->where = OrExpr();
        }
        if (IsWord(Cur(), L"do")) {
            n->collect = false;
        } else if (IsWord(Cur(), L"collect")) {
            n->collect = true;
        } else {
            Expected(L"\"do\" or \"collect\"");
        }
        Next();
        n->body = Expr();
        return n;
    }

    NodePtr WhileExpr() { return TwoPartExpr(NodeType::While, L"do", L"\"do\""); }

    NodePtr DoExpr() { return TwoPartExpr(NodeType::DoWhile, L"while", L"\"while\""); }

    NodePtr CaseExpr()
    {
        auto n = Make(NodeType::Case, Cur());
        Next();
        if (IsWord(Cur(), L"of")) {
            // Without a value to test, a null child takes its place, so code reading the node must
            // check for it.
            n->kids.push_back(nullptr);
        } else {
            n->kids.push_back(Expr());
            if (!IsWord(Cur(), L"of"))
                Expected(L"\"of\"");
        }
        Next();
        if (Cur().type != Tok::LParen)
            Expected(L"\"(\"");
        Next();
        SkipSeparators();
        while (Cur().type != Tok::RParen) {
            if (Cur().type == Tok::End)
                Expected(L"\")\"");
            // Stays null for `default:`, which is how the default branch is marked.
            NodePtr label;
            if (IsWord(Cur(), L"default") && At(1).type == Tok::Colon) {
                Next();
            } else {
                // A label is an expression without calls (so "x: f a" is not read as a call of x).
                NoCallsScope calls(noCalls_, true);
                label = OrExpr();
            }
            if (Cur().type != Tok::Colon)
                Expected(L"\":\"");
            Next();
            n->cases.emplace_back(label, Expr());
            ExpectSeparatorOr(Tok::RParen);
            SkipSeparators();
        }
        Next();
        return n;
    }

    NodePtr FnExpr()
    {
        auto n = Make(NodeType::FnDef, Cur());
        Next();
        if (Cur().type != Tok::Ident || IsReserved(Cur()))
            Expected(L"a function name");
        n->name = Cur().text;
        n->key = LowerCase(n->name);
        n->file = file_;
        Next();
        // Parameters run up to the "="; newlines among them are not looked at.
        while (!IsOp(Cur(), L"=")) {
            if (Cur().type != Tok::Ident || IsReserved(Cur()))
                Expected(L"a parameter name or \"=\"");
            Param p;
            p.name = Cur().text;
            p.key = LowerCase(p.name);
            Next();
            if (Cur().type == Tok::Colon) {
                p.keyword = true;
                Next();
                // The default is optional. In `fn f a: b: = ...` the b followed by a colon is the
                // next parameter, whereas in `fn f a: b = ...` it is the default of a. Argument is
                // used because a full expression would take the following parameter names as
                // arguments of a call.
                if (!IsOp(Cur(), L"=") && !(Cur().type == Tok::Ident && At(1).type == Tok::Colon))
                    p.def = Argument();
            }
            // Compared by the lower-case key, so `a` and `A` count as the same parameter.
            for (const Param& q : n->params)
                if (q.key == p.key)
                    Fail(L"parameter \"" + p.name + L"\" given twice", Cur());
            n->params.push_back(std::move(p));
        }
        Next();
        n->kids.push_back(Expr());
        return n;
    }

    // Whether a value follows `return` on its line. The closing tokens and words listed here
    // belong to an enclosing construct, as in `if a then return else b`.
    bool StartsExpression() const
    {
        const Token& c = Cur();
        if (c.nl || c.type == Tok::End || c.type == Tok::RParen || c.type == Tok::Semi || c.type == Tok::Comma ||
            c.type == Tok::RBracket || c.type == Tok::Colon)
            return false;
        if (IsWord(c, L"else") || IsWord(c, L"catch") || IsWord(c, L"then") || IsWord(c, L"do") ||
            IsWord(c, L"of") || IsWord(c, L"while"))
            return false;
        return true;
    }

    NodePtr ReturnExpr(bool isExit)
    {
        auto n = Make(isExit ? NodeType::Exit : NodeType::Return, Cur());
        Next();
        if (isExit) {
            // `exit` takes a value only after `with` on the same line. Without this test a `with`
            // starting the next line, which opens a context, would be taken too.
            if (IsWord(Cur(), L"with") && !Cur().nl) {
                Next();
                n->kids.push_back(Expr());
            }
        } else if (StartsExpression()) {
            n->kids.push_back(Expr());
        }
        return n;
    }

    NodePtr TryExpr() { return TwoPartExpr(NodeType::Try, L"catch", L"\"catch\""); }

    NodePtr ThrowExpr()
    {
        auto n = Make(NodeType::Throw, Cur());
        Next();
        // Takes at most two arguments on the line; a third is left over and fails the separator
        // check of the enclosing block.
        while (StartsArgument() && n->kids.size() < 2)
            n->kids.push_back(Argument());
        return n;
    }

    NodePtr DeclExpr(bool global)
    {
        auto n = Make(NodeType::Decl, Cur());
        n->flag = global;
        Next();
        for (;;) {
            if (Cur().type != Tok::Ident || IsReserved(Cur()))
                Expected(L"a variable name");
            std::wstring name = Cur().text;
            Next();
            NodePtr init;
            // A declaration without a value stores a null initializer. The comma must be on the
            // same line as what it follows, but the next name may be on a new line.
            if (IsOp(Cur(), L"=") && !Cur().nl) {
                Next();
                init = Expr();
            }
            n->decls.emplace_back(name, init);
            if (Cur().type == Tok::Comma && !Cur().nl) {
                Next();
                continue;
            }
            return n;
        }
    }

    // undo ["label"] on|off|<expr> ..., animate on|off ..., at time <t> ..., in coordsys world|parent|local ...,
    // each optionally after "with"; contexts chain (with animate on at time 10 (...)) and end in the body.
    NodePtr ContextExpr()
    {
        // Needed because contexts chain by calling this method directly, without passing through
        // Expr.
        Nest nest(*this);
        if (IsWord(Cur(), L"with"))
            Next();
        const Token& c = Cur();
        NodePtr n;
        if (IsWord(c, L"undo")) {
            n = Make(NodeType::UndoCtx, c);
            Next();
            NodePtr label;
            if (!IsWord(Cur(), L"on") && !IsWord(Cur(), L"off") && !IsWord(Cur(), L"true") &&
                !IsWord(Cur(), L"false")) {
                label = Operand();
            }
            // The label may be null but keeps its place, so the switch is always the second child
            // and the body the last.
            n->kids.push_back(label);
            n->kids.push_back(Operand());
        } else if (IsWord(c, L"animate")) {
            n = Make(NodeType::AnimateCtx, c);
            Next();
            n->kids.push_back(Operand());
        } else if (IsWord(c, L"at") && IsWord(At(1), L"time")) {
            n = Make(NodeType::TimeCtx, c);
            Next();
            Next();
            // A full expression would read `10 (...)` as a call and swallow the body. Argument
            // stops after the time and still allows a negative one; the switches above use Operand
            // for the same reason.
            n->kids.push_back(Argument());
        } else if (IsWord(c, L"in") && IsWord(At(1), L"coordsys")) {
            n = Make(NodeType::CoordSysCtx, c);
            Next();
            Next();
            const Token& sys = Cur();
            // `local` is reserved but also names a coordinate system, hence the exception. Which
            // names exist is not checked here.
            if (sys.type != Tok::Ident || (IsReserved(sys) && !IsWord(sys, L"local")))
                Expected(L"a coordinate system (world, parent or local) after \"in coordsys\"");
            auto name = Make(NodeType::Literal, sys);
            name->value = Value::Name(sys.text);
            Next();
            n->kids.push_back(name);
        } else {
            Expected(L"\"undo\", \"animate\", \"at time\" or \"in coordsys\" after \"with\"");
        }
        const Token& b = Cur();
        if (IsWord(b, L"with") || IsWord(b, L"undo") || IsWord(b, L"animate") ||
            (IsWord(b, L"at") && IsWord(At(1), L"time")) || (IsWord(b, L"in") && IsWord(At(1), L"coordsys")))
            n->kids.push_back(ContextExpr());
        else
            n->kids.push_back(Expr());
        return n;
    }

    // Not modified after construction, so references to tokens stay valid for the whole parse. It
    // must contain at least the End token.
    std::vector<Token> t_;
    const std::wstring& file_;
    size_t p_ = 0;
    int depth_ = 0;
    bool noCalls_ = false;
};

}  // namespace

// Takes the tree apart with a work list instead of letting each node destroy its children. A sum
// of ten thousand terms is a tree almost as deep, and recursive destruction could exhaust the
// stack.
Node::~Node()
{
    std::vector<NodePtr> work;
    auto take = [&work](Node& n) {
        auto grab = [&work](NodePtr& p) {
            // Only children owned by nobody else are taken. A shared node is left in place, where
            // normal member destruction just drops this reference to it.
            if (p && p.use_count() == 1)
                work.push_back(std::move(p));
        };
        // Every field that owns nodes has to be listed here. One that is left out still gets
        // freed, but by recursion.
        for (NodePtr& k : n.kids)
            grab(k);
        for (auto& kw : n.keywords)
            grab(kw.second);
        for (Param& p : n.params)
            grab(p.def);
        for (auto& [label, body] : n.cases) {
            grab(label);
            grab(body);
        }
        for (auto& d : n.decls)
            grab(d.second);
        grab(n.where);
        grab(n.body);
    };
    take(*this);
    while (!work.empty()) {
        NodePtr n = std::move(work.back());
        work.pop_back();
        // Empties the node before it goes out of scope, so its own destructor finds no solely
        // owned children and the recursion stays one level deep.
        take(*n);
    }
}

bool IsReservedWord(const std::wstring& word) { return Reserved().count(LowerCase(word)) != 0; }

// Whether the name can be written without quotes: it uses the same character tests as the lexer,
// and reserved words are refused.
bool IsPlainName(const std::wstring& name)
{
    if (name.empty() || !IsIdentStart(name[0]))
        return false;
    for (wchar_t c : name)
        if (!IsIdentChar(c))
            return false;
    return !IsReservedWord(name);
}

// Runs the lexer to the end, then the parser, and returns the block of top-level expressions.
// Throws ScriptError at the first error. Lexer and parser refer to both strings, which only need
// to live until the call returns.
NodePtr Parse(const std::wstring& text, const std::wstring& file)
{
    Lexer lexer(text, file);
    Parser parser(lexer.Run(), file);
    return parser.Program();
}

}  // namespace OrvaneSDK::Script
