// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/catalogue_html.h"

#include <cstdio>

#include "base/shown_text.h"

namespace {

std::string Base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    const uint32_t v =
        uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Screen: blocks under one another, the photo beside the texts. Paper: A4, each block whole on
// one page, no contents, no links.
constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { font-family: "Liberation Sans", Arial, sans-serif; color: #1b1b1b; background: #fff;
       margin: 0 auto; padding: 1.5em; max-width: 52em; line-height: 1.4; }
header h1 { margin: 0 0 .2em; font-size: 2em; }
header p { margin: 0 0 1.5em; color: #555; }
nav.obsah { columns: 2 16em; margin-bottom: 2em; }
nav.obsah h2 { column-span: all; font-size: 1.2em; }
nav.obsah ol { margin: 0; padding-left: 2em; }
nav.obsah a { color: #1d4f91; text-decoration: none; }
article { display: flex; gap: 1.2em; padding: 1em 0; border-top: 1px solid #ccc;
          break-inside: avoid; page-break-inside: avoid; }
article .foto { flex: none; width: 320px; display: flex; align-items: flex-start; }
article img { display: block; border: 1px solid #999; }
article .bez-fotky { box-sizing: border-box; width: 320px; height: 240px; border: 1px solid #999;
                     display: flex; align-items: center; justify-content: center;
                     text-align: center; padding: 1em; color: #666; background: #f4f4f4; }
article .texty { flex: 1; min-width: 0; overflow-wrap: anywhere; }
article h2 { margin: 0; font-size: 1.3em; }
article .latinsky { margin: .1em 0 .6em; font-style: italic; color: #333; }
article dl { display: grid; grid-template-columns: max-content 1fr; gap: .15em .8em; margin: 0 0 .6em; }
article dt { color: #555; }
article dd { margin: 0; }
article .opis { margin: 0; }
a.hore { font-size: .85em; color: #1d4f91; }
@page { size: A4; margin: 15mm; }
@media print {
  body { max-width: none; padding: 0; font-size: 10.5pt; }
  nav.obsah, a.hore { display: none; }
  article { border-top: .5pt solid #999; }
  a { color: inherit; text-decoration: none; }
}
)";

std::string PlantCount(size_t n) {
  const char* word = n == 1 ? "rastlina" : n >= 2 && n <= 4 ? "rastliny" : "rastlín";
  return std::to_string(n) + " " + word;
}

}  // namespace

std::string EscapeHtml(std::string_view utf8, bool lineBreaks) {
  std::string out;
  out.reserve(utf8.size() + 16);
  // The text between the characters HTML gives a meaning, shown as a terminal gets it.
  size_t plain = 0;
  const auto showPlain = [&](size_t end) {
    AppendShown(out, utf8.substr(plain, end - plain));
    plain = end + 1;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '&':
        showPlain(i);
        out += "&amp;";
        break;
      case '<':
        showPlain(i);
        out += "&lt;";
        break;
      case '>':
        showPlain(i);
        out += "&gt;";
        break;
      case '"':
        showPlain(i);
        out += "&quot;";
        break;
      case '\'':
        showPlain(i);
        out += "&#39;";
        break;
      case '\t':
        showPlain(i);
        out += c;
        break;
      case '\r':
      case '\n':
        if (!lineBreaks) break;
        showPlain(i);
        out += "<br>";
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') plain = ++i + 1;
        break;
      default:
        break;
    }
  }
  showPlain(utf8.size());
  return out;
}

std::string SlovakDate(int year, int month, int day) {
  return std::to_string(day) + ". " + std::to_string(month) + ". " + std::to_string(year);
}

std::string CatalogueBeginning(const std::vector<CatalogueEntry>& entries, std::string_view date) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Katalóg rastlín</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<header id=\"zaciatok\">\n<h1>Katalóg rastlín</h1>\n<p>";
  out += EscapeHtml(date) + " · " + PlantCount(entries.size());
  out += "</p>\n</header>\n<nav class=\"obsah\">\n<h2>Obsah</h2>\n<ol>\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out += "<li><a href=\"#r" + std::to_string(i + 1) + "\">";
    out += entries[i].SlovakName.empty() ? "(bez mena)" : EscapeHtml(entries[i].SlovakName);
    out += "</a></li>\n";
  }
  out += "</ol>\n</nav>\n<main>\n";
  return out;
}

std::string PlantBlock(size_t index, const CatalogueEntry& entry, bool hasPhoto,
                       const Thumbnail& thumbnail, ThumbnailBox box) {
  std::string out = "<article id=\"r" + std::to_string(index + 1) + "\">\n<div class=\"foto\">";
  if (!thumbnail.Jpeg.empty()) {
    out += "<img width=\"" + std::to_string(thumbnail.Width) + "\" height=\"" +
           std::to_string(thumbnail.Height) + "\" alt=\"" + EscapeHtml(entry.SlovakName) +
           "\" src=\"data:image/jpeg;base64,";
    out += Base64(thumbnail.Jpeg);
    out += "\">";
  } else {
    out += "<div class=\"bez-fotky\" style=\"width:" + std::to_string(box.Width) +
           "px;height:" + std::to_string(box.Height) + "px\">";
    out += hasPhoto ? "Fotografia sa nedá zobraziť" : "Bez fotografie";
    out += "</div>";
  }
  out += "</div>\n<div class=\"texty\">\n<h2>";
  out += entry.SlovakName.empty() ? "(bez mena)" : EscapeHtml(entry.SlovakName);
  out += "</h2>\n";
  if (!entry.LatinName.empty())
    out += "<p class=\"latinsky\">" + EscapeHtml(entry.LatinName) + "</p>\n";
  out += "<dl>\n";
  if (!entry.SlovakFamily.empty() || !entry.LatinFamily.empty()) {
    out += "<dt>Čeľaď</dt><dd>" + EscapeHtml(entry.SlovakFamily);
    if (!entry.LatinFamily.empty())
      out += (entry.SlovakFamily.empty() ? "<i>" : " (<i>") + EscapeHtml(entry.LatinFamily) +
             (entry.SlovakFamily.empty() ? "</i>" : "</i>)");
    out += "</dd>\n";
  }
  if (!entry.FlowerColor.empty())
    out += "<dt>Farba kvetu</dt><dd>" + EscapeHtml(entry.FlowerColor) + "</dd>\n";
  out += "</dl>\n";
  if (!entry.Characteristics.empty())
    out += "<p class=\"opis\">" + EscapeHtml(entry.Characteristics, true) + "</p>\n";
  out += "<a class=\"hore\" href=\"#zaciatok\">↑ Obsah</a>\n</div>\n</article>\n";
  return out;
}

std::string CatalogueEnd() {
  return "</main>\n</body>\n</html>\n";
}

std::string TextPage(std::string_view title, const std::vector<std::string>& lines) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += EscapeHtml(title);
  out +=
      "</title>\n<style>body { font-family: \"Liberation Sans\", Arial, sans-serif; "
      "margin: 2em auto; max-width: 60em; padding: 0 1em; line-height: 1.5; } "
      "p { margin: 0; white-space: pre-wrap; } p.nadpis { font-weight: bold; margin-top: 1em; }"
      "</style>\n</head>\n<body>\n<h1>";
  out += EscapeHtml(title);
  out += "</h1>\n";
  for (const std::string& line : lines) {
    const bool heading = !line.empty() && line[0] != ' ';
    out += heading ? "<p class=\"nadpis\">" : "<p>";
    out += EscapeHtml(line);
    out += "</p>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}
