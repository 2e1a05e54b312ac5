/*
 * Turns the chat history kept for a peer, an XML file, into an HTML page by means of an XSLT style
 * sheet. Show leads the way: PrepareStyleSheet puts the translated sheet into the user's folder if
 * needed, the history file is located and checked, and Transform parses both files and applies the
 * one to the other. When a step fails, the page states the reason instead. Transform works under
 * one lock for all viewers, because it installs error handlers that they share. Show also
 * remembers the peer, on whose file DeleteHistory later acts.
 */
#include "ui/views/model/ChatHistoryViewer.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/views/model/ChatHistoryWriter.h"

namespace Zorv::Views {

namespace {

// The style sheet: one HTML page per `Log`, its messages as table rows in
// the order of their conversation number. The headings stand as element
// content (">Date<" ...) so that they can be replaced by translations.
constexpr const char* kStyleSheet = R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>

<xsl:variable name="ColumnHeader_Date">Date</xsl:variable>
<xsl:variable name="ColumnHeader_Time">Time</xsl:variable>
<xsl:variable name="ColumnHeader_From">From</xsl:variable>
<xsl:variable name="ColumnHeader_To">To</xsl:variable>
<xsl:variable name="ColumnHeader_Message">Message</xsl:variable>

<xsl:variable name="Debug" select="0"/>
<xsl:variable name="TableStyle">font-family:Verdana; font-size:67%; text-align:left; vertical-align:top; table-layout:fixed</xsl:variable>
<xsl:variable name="GutterStyle">width:2ex</xsl:variable>
<xsl:variable name="HeaderStyle">border-bottom:1 solid black</xsl:variable>
<xsl:variable name="UseZebraStripe" select="1"/>
<xsl:variable name="ZebraStripeStyle">background-color:#e0edff</xsl:variable>
<xsl:variable name="MostRecentSessionFirst" select="0"/>

<xsl:template match="/">
<xsl:apply-templates select="Log"/>
</xsl:template>

<xsl:template match="Log">
<html dir="ltr">
<head>
<title>Message Log for <xsl:value-of select="@Username"/><xsl:if test="$Debug = 1"> (Debug)</xsl:if></title>
</head>
<body style="margin:0">
<table id="BodyTable" style="{$TableStyle}" cellspacing="0">
<xsl:if test="$Debug = 1">
<col style="width:5ex"/>
<col style="{$GutterStyle}"/>
</xsl:if>
<col style="width:16ex"/>
<col style="{$GutterStyle}"/>
<col style="width:16ex"/>
<col style="{$GutterStyle}"/>
<col style="width:30ex"/>
<col style="{$GutterStyle}"/>
<col style="width:30ex"/>
<col style="{$GutterStyle}"/>
<col style="width:100ex"/>
<thead>
<tr>
<xsl:if test="$Debug = 1">
<th style="{$HeaderStyle}">ID</th>
<th/>
</xsl:if>
<th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Date"/></th>
<th/>
<th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Time"/></th>
<th/>
<th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_From"/></th>
<th/>
<th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_To"/></th>
<th/>
<th style="{$HeaderStyle}"><xsl:value-of select="$ColumnHeader_Message"/></th>
</tr>
</thead>
<tbody>
<xsl:choose>
<xsl:when test="$MostRecentSessionFirst = 1">
<xsl:apply-templates select="Message">
<xsl:sort select="@HistoryID" data-type="number" order="descending"/>
<xsl:sort select="@DateTime"/>
</xsl:apply-templates>
</xsl:when>
<xsl:otherwise>
<xsl:apply-templates select="Message">
<xsl:sort select="@HistoryID" data-type="number" order="ascending"/>
<xsl:sort select="@DateTime"/>
</xsl:apply-templates>
</xsl:otherwise>
</xsl:choose>
</tbody>
</table>
</body>
</html>
</xsl:template>

<xsl:template match="Message">
<tr>
<xsl:if test="$UseZebraStripe = 1 and (@HistoryID mod 2) = 1">
<xsl:attribute name="style"><xsl:value-of select="$ZebraStripeStyle"/></xsl:attribute>
</xsl:if>
<xsl:if test="$Debug = 1">
<td><xsl:value-of select="@HistoryID"/></td>
<td/>
</xsl:if>
<td><xsl:value-of select="@Date"/></td>
<td/>
<td><xsl:value-of select="@Time"/></td>
<td/>
<td><xsl:apply-templates select="From/User"/></td>
<td/>
<td><xsl:apply-templates select="To/User"/></td>
<td/>
<td><span style="{Text/@Style}"><xsl:value-of select="Text"/></span></td>
</tr>
</xsl:template>

<xsl:template match="User">
<xsl:if test="preceding-sibling::User">, </xsl:if>
<xsl:value-of select="@DisplayName"/>
</xsl:template>

</xsl:stylesheet>
)XSL";

// The order must match kHeadingStrings, as StyleSheetText uses one index for both. Each word must
// also stand in kStyleSheet directly between ">" and "<", or its translation has no effect.
constexpr const char* kHeadings[] = {"Date", "Time", "From", "To", "Message"};

// Text as XML element content.
std::string EscapeContent(const std::string& text) {
  // Building a new string character by character keeps the "&" of an inserted entity from being
  // escaped again: "a&<b" becomes "a&amp;&lt;b".
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes quotes on top of what EscapeContent does, one character at a time: a<"b" becomes
// a&lt;&quot;b&quot;. Show needs it because the reason text can contain a peer name or a path.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += EscapeContent(std::string(1, c));
    }
  }
  return out;
}

// The messages libxml2 and libxslt report while one document is read or
// transformed, collected instead of printed.
class CErrorCollector {
 public:
  // The libraries keep the address of this object as their context. It must therefore stay in
  // place while they work, which is why copying is deleted, and only one collector may exist at a
  // time.
  CErrorCollector() {
    xmlSetGenericErrorFunc(this, &CErrorCollector::Generic);
    xsltSetGenericErrorFunc(this, &CErrorCollector::Generic);
  }
  ~CErrorCollector() {
    // A null handler restores the library's default one, so that no later message is written
    // through a dangling pointer.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xsltSetGenericErrorFunc(nullptr, nullptr);
  }
  CErrorCollector(const CErrorCollector&) = delete;
  CErrorCollector& operator=(const CErrorCollector&) = delete;

  // The libraries call this printf style, often several times for one message, so the pieces are
  // joined without separators.
  static void Generic(void* context, const char* format, ...) {
    auto* self = static_cast<CErrorCollector*>(context);
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A broken file can produce messages without end. The size is tested before the piece is
    // added, and a piece has at most 511 characters, so the text stops growing at 2510 characters
    // at the latest (1999 + 511).
    if (self->text_.size() < 2000) self->text_ += line;
  }
  std::string Text() const {
    std::string text = text_;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

 private:
  std::string text_;
};

// A document type declaration brings entities (and with them files,
// addresses or huge expansions); the history files and the style sheet
// have none, so the parser stops at one.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  parser->_private = parser;  // marks the refusal
  xmlStopParser(parser);
}

struct SDocumentDeleter {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using UniqueDocument = std::unique_ptr<xmlDoc, SDocumentDeleter>;

// Reads one XML file into a document that the caller owns, or returns null with the reason in
// error. The errors collector only serves as a fallback when the parser context holds no message
// of its own.
UniqueDocument ParseFile(const std::string& path, CErrorCollector& errors, std::string& error) {
  std::string bytes;
  if (!Platform::ReadWholeFile(path, bytes)) {
    error = "the file " + path + " cannot be read";
    return nullptr;
  }
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  // The parser calls internalSubset when it meets a DOCTYPE. Replacing it in this context alone
  // leaves other users of libxml2 unaffected, and _private must start as null because it later
  // tells a refusal from other failures.
  parser->sax->internalSubset = &RefuseDocumentType;
  parser->_private = nullptr;
  // The bytes are already in memory, so the path only names the document, for instance in
  // messages. NONET keeps the parser off the network, and the other two flags keep it from
  // reporting errors through the handlers.
  UniqueDocument doc(xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  const bool refused = parser->_private != nullptr;
  const bool wellFormed = parser->wellFormed != 0;
  std::string parserError;
  // The message belongs to the parser context, so it is copied before xmlFreeParserCtxt.
  if (const xmlError* last = xmlCtxtGetLastError(parser); last != nullptr && last->message != nullptr) {
    parserError = last->message;
    while (!parserError.empty() && parserError.back() == '\n') parserError.pop_back();
    parserError += " (line " + std::to_string(last->line) + ")";
  }
  xmlFreeParserCtxt(parser);
  // Tested first, since a stopped parser also fails the next check and would give a misleading
  // reason.
  if (refused) {
    error = path + " holds a document type declaration, which is not read";
    return nullptr;
  }
  // The parser may return a document and still have found errors; such a document is freed by its
  // UniqueDocument and not used.
  if (doc == nullptr || !wellFormed) {
    error = path + " is not well-formed XML: " + (parserError.empty() ? errors.Text() : parserError);
    return nullptr;
  }
  return doc;
}

// Transformations may not touch files or the network, whatever a style
// sheet asks (document(), xsl:document, imports).
xsltSecurityPrefsPtr ForbiddingAll() {
  // Made once, on the first call, and never freed: libxslt keeps the pointer as its default for
  // the rest of the process.
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr made = xsltNewSecurityPrefs();
    for (const xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
      xsltSetSecurityPrefs(made, option, xsltSecurityForbid);
    }
    // Imports and includes are checked against the default preferences.
    xsltSetDefaultSecurityPrefs(made);
    return made;
  }();
  return prefs;
}

// Counterpart of CErrorCollector::Generic for a single transformation: the context is the string
// to append to, under the same limits.
void TransformError(void* context, const char* format, ...) {
  auto* text = static_cast<std::string*>(context);
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (text->size() < 2000) *text += line;
}

}  // namespace

CChatHistoryViewer::CChatHistoryViewer(SChatHistoryServices services) : services_(std::move(services)) {}

// Fills the headings into the built-in sheet. With "Datum" for the first heading, ">Date<" becomes
// ">Datum<", while the variable name ColumnHeader_Date stays as it is because no ">" and "<"
// enclose the word there.
std::string CChatHistoryViewer::StyleSheetText(const std::function<std::string(uint32_t id)>& translatedString) {
  std::string text = kStyleSheet;
  for (size_t i = 0; i < std::size(kHeadings); ++i) {
    std::string translated = translatedString ? translatedString(kHeadingStrings[i]) : std::string();
    // An absent callback or an empty translation falls back to the English heading.
    if (translated.empty()) translated = kHeadings[i];
    const std::string from = std::string(">") + kHeadings[i] + "<";
    // The translation becomes part of an XML file, so an unescaped "&" or "<" in it would make the
    // whole sheet unreadable.
    const std::string to = ">" + EscapeContent(translated) + "<";
    // The search goes on behind the inserted text. Otherwise a translation equal to the heading
    // would be found again and again, and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Makes sure that the sheet Transform reads is in the user's folder. On failure it returns false,
// traces the reason and, if error is given, passes it on.
bool CChatHistoryViewer::PrepareStyleSheet(bool force, std::string* error) {
  const auto fail = [&](std::string reason) {
    ZORV_TRACE("CChatHistoryViewer::PrepareStyleSheet - %s", reason.c_str());
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  const int32_t revision = services_.styleSheetRevision ? services_.styleSheetRevision() : 0;
  std::string folder;
  const std::string user = services_.ownUserName ? services_.ownUserName() : std::string();
  if (user.empty() || !services_.userFolder || !services_.userFolder(user, folder)) return fail("no user folder");
  const std::string path = Platform::JoinPath(folder, kStyleSheetFile);
  // An existing file is kept unless its stored revision is too low. A change to kStyleSheet
  // therefore needs a higher kStyleSheetRevision to reach users who already have the file, and new
  // translations alone are written only with force.
  if (!force && revision >= kStyleSheetRevision && Platform::FileExists(path)) return true;
  if (!Platform::WriteFileAtomically(path, StyleSheetText(services_.translatedString), 0600)) {
    return fail("the style sheet " + path + " cannot be written");
  }
  // The revision is stored only after the write has succeeded, so a failed write is tried again
  // next time. It is also set back if a higher number was stored but the file had to be written
  // anew.
  if (revision != kStyleSheetRevision && services_.setStyleSheetRevision) {
    services_.setStyleSheetRevision(kStyleSheetRevision);
  }
  return true;
}

bool CChatHistoryViewer::HistoryPath(const std::string& peer, std::string& path) const {
  const std::string user = services_.ownUserName ? services_.ownUserName() : std::string();
  // A temporary writer is used just for its path rule, so that viewer and writer agree on the
  // file. The clock it is given is a stub that returns a zeroed time.
  CChatHistoryWriter paths(services_.userFolder, [] { return std::tm{}; });
  return paths.GetHistoryPath(user, peer, path);
}

SChatHistoryPage CChatHistoryViewer::Show(const std::string& peer) {
  // Set before anything can fail, so DeleteHistory refers to the peer asked for last, even if no
  // page could be shown.
  peer_ = peer;
  SChatHistoryPage page;
  const auto reasonPage = [&](std::string reason) {
    ZORV_TRACE("CChatHistoryViewer::Show - %s: %s", peer.c_str(), reason.c_str());
    page.reason = std::move(reason);
    page.html = "<html><body><p>" + EscapeHtml(page.reason) + "</p></body></html>";
    return page;
  };
  std::string error;
  if (!PrepareStyleSheet(false, &error)) return reasonPage("The message history cannot be shown: " + error + ".");
  std::string path, folder;
  if (!HistoryPath(peer, path)) return reasonPage("There is no message history for " + peer + ".");
  if (!Platform::FileExists(path)) return reasonPage("There is no message history for " + peer + ".");
  SChatHistoryFile file;
  // The messages read here are not used further. The call is a check, so that a file the writer's
  // own reader rejects is reported with its reason and does not reach Transform.
  if (!CChatHistoryWriter::Read(path, file, &error)) {
    return reasonPage("The message history for " + peer + " cannot be shown: " + error + ".");
  }
  // Both callbacks can be called without a test here, because PrepareStyleSheet returns true only
  // if both are set and the user name is not empty.
  services_.userFolder(services_.ownUserName(), folder);
  if (!Transform(path, Platform::JoinPath(folder, kStyleSheetFile), page.html, error)) {
    return reasonPage("The message history for " + peer + " cannot be shown: " + error);
  }
  page.shown = true;
  return page;
}

// Returns false if Show has not been called yet or the peer has no history file. The peer is kept
// afterwards, so a second call finds no file and returns false as well.
bool CChatHistoryViewer::DeleteHistory() {
  std::string path;
  if (peer_.empty() || !HistoryPath(peer_, path) || !Platform::FileExists(path)) return false;
  return Platform::DeleteFile(path);
}

// Applies the sheet to the history and puts the page into html, which is written only on success.
// The libxml2 and libxslt objects are plain pointers without owners, so each early return has to
// free what exists by then.
bool CChatHistoryViewer::Transform(const std::string& xmlPath, const std::string& styleSheetPath, std::string& html,
                                   std::string& error) {
  static std::mutex libraryState;  // the libraries' error handlers are process-wide
  const std::lock_guard<std::mutex> lock(libraryState);
  // Has to come before the sheet is compiled, since imports are resolved during compilation and
  // are checked against the default preferences set there.
  xsltSecurityPrefsPtr prefs = ForbiddingAll();
  // Declared after the lock and so destroyed before it is released: the handlers are reset while
  // no other thread can be installing its own.
  CErrorCollector errors;
  UniqueDocument styleDocument = ParseFile(styleSheetPath, errors, error);
  if (styleDocument == nullptr) return false;
  // The compiled style sheet owns its document from here on, also when
  // compiling fails.
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDocument.get());
  if (style == nullptr) {
    error = "the style sheet " + styleSheetPath + " cannot be used: " + errors.Text();
    return false;
  }
  // From here on xsltFreeStylesheet frees the document together with the sheet. If the pointer
  // kept it, it would be freed twice.
  styleDocument.release();
  const auto freeStyle = [&] { xsltFreeStylesheet(style); };
  UniqueDocument document = ParseFile(xmlPath, errors, error);
  if (document == nullptr) {
    freeStyle();
    return false;
  }
  xsltTransformContextPtr context = xsltNewTransformContext(style, document.get());
  if (context == nullptr) {
    freeStyle();
    error = "out of memory";
    return false;
  }
  std::string transformErrors;
  // Errors of this run go into a string of its own, apart from anything collected while the two
  // files were parsed.
  xsltSetTransformErrorFunc(context, &transformErrors, &TransformError);
  // The default preferences apply to compiling; the running transformation gets them through its
  // context, so that document() and the like are refused too.
  xsltSetCtxtSecurityPrefs(prefs, context);
  xmlDocPtr result = xsltApplyStylesheetUser(style, document.get(), nullptr, nullptr, nullptr, context);
  // A transformation can stop halfway and still return a tree. The state shows this, and the
  // partial page is discarded.
  const bool failed = result == nullptr || context->state != XSLT_STATE_OK;
  xsltFreeTransformContext(context);
  bool ok = false;
  if (failed) {
    // The messages of the run itself are the more precise ones; the collector is asked only if
    // there are none.
    error = "the style sheet could not be applied: " + (transformErrors.empty() ? errors.Text() : transformErrors);
  } else {
    xmlChar* text = nullptr;
    int length = 0;
    // Saving through the sheet applies its xsl:output settings, here HTML in UTF-8. The sheet must
    // therefore still exist at this point and is freed last.
    if (xsltSaveResultToString(&text, &length, result, style) == 0) {
      // An empty result is saved as a null pointer with length 0 and gives an empty page, not an
      // error.
      html.assign(text != nullptr ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length));
      ok = true;
    } else {
      error = "the page could not be made";
    }
    xmlFree(text);
  }
  // Reached after success and failure alike; result may be null here, which xmlFreeDoc accepts.
  xmlFreeDoc(result);
  freeStyle();
  while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
  return ok;
}

}  // namespace Zorv::Views
