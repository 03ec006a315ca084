/*
 * Decides what an attachment command does from facts passed in, touching neither files nor
 * desktop. The first failed check settles the answer, so one refusal is given even when several
 * things are missing. Message texts are kept as literals per office kind and converted to
 * windows-1251 when returned.
 */
#include "companions/AttachmentRules.h"

#include <utility>

#include "book/cp1251.h"

namespace vlx {
namespace {

struct OfficeTexts {
  const char* notInBook;  // after the reader's name
  const char* noProgram;
  const char* noFile;
  const char* startFailure;
  const char* usualType;
};

const OfficeTexts& Texts(OfficeKind kind) {
  static const OfficeTexts word{", в издании нет WORD-файла",
                                "Для открытия файла необходимо установить Microsoft Word",
                                "Word-файл не найден", "Неверный формат Word-файла", "application/msword"};
  static const OfficeTexts excel{", в издании нет EXCEL-файла",
                                 "Для открытия файла необходимо установить Microsoft Excel",
                                 "Excel-файл не найден", "Неверный формат Excel-файла",
                                 "application/vnd.ms-excel"};
  return kind == OfficeKind::Word ? word : excel;
}

AttachmentDecision Refuse(std::string message) {
  return {AttachmentAction::Refuse, std::move(message), false};
}

}  // namespace

AttachmentDecision DecideOffice(OfficeKind kind, const OfficeFacts& facts, std::string_view readerName) {
  const OfficeTexts& t = Texts(kind);
  // Only the literal is converted; the name is joined byte for byte, so it must already be in
  // windows-1251 for the message to be in one encoding.
  if (!facts.attached) return Refuse(std::string(readerName) + Utf8ToCp1251(t.notInBook));
  if (!facts.programFound) return Refuse(Utf8ToCp1251(t.noProgram));
  if (!facts.fileExists) return Refuse(Utf8ToCp1251(t.noFile));
  return {AttachmentAction::Open, {}, true};
}

std::string OfficeStartFailure(OfficeKind kind) { return Utf8ToCp1251(Texts(kind).startFailure); }

// The view points into a string literal, so it stays valid for the whole run.
std::string_view UsualOfficeType(OfficeKind kind) { return Texts(kind).usualType; }

AttachmentDecision DecidePdf(bool attached, bool fileExists) {
  // The default decision is Nothing, so a missing PDF attachment stays silent whatever fileExists
  // says, unlike the Word and Excel refusal.
  if (!attached) return {};
  if (!fileExists) return Refuse(Utf8ToCp1251("PDF-файл не найден"));
  return {AttachmentAction::Open, {}, false};
}

}  // namespace vlx
