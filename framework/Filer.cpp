/*
 * Reads and writes component trees as a tagged binary stream. An object is a signature and a
 * component: class name and name as short strings, properties up to a zero byte, then child
 * components up to another zero byte. TBinaryObjectReader and TBinaryObjectWriter deal in bytes,
 * tags and names. TReader and TWriter use them to move values to and from live components through
 * PublishedProperties and DefineProperties, while CopyObject passes a stream to a TObjectSink
 * without needing components. Values must be consumed whole and in order, because only tags and
 * lengths show where the next item starts.
 */
#include "framework/Filer.h"

#include <cstring>

namespace framework {
namespace {

// Lists and owned components nest; a hostile stream must not be able to run
// the reader out of stack.
constexpr int kMaxDepth = 256;

bool sameName(const String& a, const String& b) { return UpperCaseAscii(a) == UpperCaseAscii(b); }

}  // namespace

// Decides what ReadValue lets through. A new tag has to be added here and also in ValueTypeName,
// SkipValue and copyValue, whose switches handle the tags one by one.
bool IsValueType(std::uint8_t Tag) {
  switch (Tag) {
    case vaNull:
    case vaList:
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaString:
    case vaBinary:
    case vaLString:
    case vaWString:
    case vaUTF8String:
      return true;
    default:
      return false;
  }
}

// Takes a raw byte rather than a TValueType, so that ReadValue can report a byte that is no tag by
// its number.
std::string ValueTypeName(std::uint8_t Tag) {
  switch (Tag) {
    case vaNull:
      return "vaNull";
    case vaList:
      return "vaList";
    case vaInt8:
      return "vaInt8";
    case vaInt16:
      return "vaInt16";
    case vaInt32:
      return "vaInt32";
    case vaString:
      return "vaString";
    case vaBinary:
      return "vaBinary";
    case vaLString:
      return "vaLString";
    case vaWString:
      return "vaWString";
    case vaUTF8String:
      return "vaUTF8String";
    default:
      return "tag " + std::to_string(Tag);
  }
}

// Compares payload sizes: UTF-16 is chosen when UTF-8 would need at least two bytes per code unit.
// A lone é takes 2 bytes either way and goes out as vaWString; "né" takes 3 against 4 and goes out
// as vaUTF8String.
TRawString EncodeString(const String& Value) {
  std::string utf8 = ToUtf8(Value);
  if (utf8.size() >= 2 * Value.size()) {  // the empty string too
    std::string bytes;
    bytes.reserve(2 * Value.size());
    for (char16_t c : Value) {
      // Low byte first whatever the host's byte order: U+20AC becomes AC 20.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return {vaWString, std::move(bytes)};
  }
  for (unsigned char c : utf8)
    if (c & 0x80) return {vaUTF8String, std::move(utf8)};
  // Only ASCII gets here, so code units and bytes are equal in number: 255 still fit the one-byte
  // length of vaString, 256 need vaLString.
  return {Value.size() >= 256 ? vaLString : vaString, std::move(utf8)};
}

String DecodeString(const TRawString& Raw) {
  if (Raw.Tag != vaWString) return FromUtf8(Raw.Bytes);
  String out;
  out.reserve(Raw.Bytes.size() / 2);
  // Each byte goes through unsigned char first; where char is signed, a low byte such as AC would
  // otherwise sign-extend and overwrite the high byte. An odd last byte, half a code unit, is left
  // out.
  for (std::size_t i = 0; i + 1 < Raw.Bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(Raw.Bytes[i]) |
                                        (static_cast<unsigned char>(Raw.Bytes[i + 1]) << 8)));
  return out;
}

// ------------------------------------------------------ TBinaryObjectReader

void TBinaryObjectReader::Fail(const std::string& Message, std::int64_t At) {
  throw EReadError(FromUtf8(Message + " at byte " + std::to_string(At)));
}

// The flag is set before the throw so that ReadRootComponent can still tell the stream was short
// when a stored-value reader has caught the exception.
void TBinaryObjectReader::failShort(const std::string& Message, std::int64_t At) {
  ranShort_ = true;
  Fail(Message, At);
}

void TBinaryObjectReader::InvalidValue(TValueType Tag, std::int64_t At) {
  Fail("Invalid property value (" + ValueTypeName(Tag) + ")", At);
}

// The count is checked before the stream is touched, so a failure leaves the position where it
// was. Asking for 4 bytes with 3 left reports the stream as 1 byte short.
void TBinaryObjectReader::ReadBytes(void* Buffer, std::int64_t Count) {
  std::int64_t at = Offset();
  if (Count > Remaining())
    failShort("Stream ends " + std::to_string(Count - Remaining()) + " bytes early", at);
  s_.ReadBuffer(Buffer, Count);
}

std::uint8_t TBinaryObjectReader::ReadByte() {
  std::uint8_t b;
  ReadBytes(&b, 1);
  return b;
}

void TBinaryObjectReader::ReadSignature() {
  std::int64_t at = Offset();
  char sig[4];
  // Tested ahead of ReadBytes so that a stream of under four bytes is reported as having no
  // signature.
  if (Remaining() < 4) failShort("Invalid stream format: no signature", at);
  ReadBytes(sig, 4);
  if (std::memcmp(sig, kFilerSignature, 4) != 0) Fail("Invalid stream format: wrong signature", at);
}

std::string TBinaryObjectReader::ReadShortString() {
  std::int64_t at = Offset();
  std::uint8_t n = ReadByte();
  if (n > Remaining())
    failShort("Short string of " + std::to_string(n) + " bytes runs past the end", at);
  std::string s(n, '\0');
  ReadBytes(s.data(), n);
  return s;
}

// Consumes the tag only. The payload method that fits the tag has to run next, with the tag's
// offset for its error messages.
TValueType TBinaryObjectReader::ReadValue() {
  std::int64_t at = Offset();
  std::uint8_t t = ReadByte();
  if (!IsValueType(t)) Fail("Unknown value " + ValueTypeName(t), at);
  return static_cast<TValueType>(t);
}

// Looks ahead: the position goes back to the tag, so the same value can then be read in full.
TValueType TBinaryObjectReader::NextValue() {
  std::int64_t at = Offset();
  TValueType t = ReadValue();
  s_.Position(at);
  return t;
}

// Reads low byte first, in the width Tag gives, and sign-extends: FF as vaInt8 is -1, and 00 80 as
// vaInt16 is -32768. A tag that is not an integer fails at At, the offset of the tag.
std::int32_t TBinaryObjectReader::ReadIntPayload(TValueType Tag, std::int64_t At) {
  std::uint8_t b[4] = {0, 0, 0, 0};
  switch (Tag) {
    case vaInt8:
      ReadBytes(b, 1);
      return static_cast<std::int8_t>(b[0]);
    case vaInt16:
      ReadBytes(b, 2);
      return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    case vaInt32:
      ReadBytes(b, 4);
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    default:
      InvalidValue(Tag, At);
  }
}

// The count is in units of UnitBytes and is multiplied in 64 bits, since 0x80000000 units of 2
// bytes would wrap to 0 in 32 bits. Checking here, before callers allocate, keeps a buffer no
// larger than what is left of the stream.
std::uint32_t TBinaryObjectReader::readLength(std::int64_t At, std::int64_t UnitBytes) {
  std::uint8_t b[4];
  ReadBytes(b, 4);
  std::uint32_t n = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                    (static_cast<std::uint32_t>(b[2]) << 16) |
                    (static_cast<std::uint32_t>(b[3]) << 24);
  // The stream says how much follows; believe it only as far as it goes.
  if (static_cast<std::int64_t>(n) * UnitBytes > Remaining())
    failShort("Length " + std::to_string(n) + " runs past the end of the stream (" +
                  std::to_string(Remaining()) + " bytes left)",
              At);
  return n;
}

// The bytes stay undecoded beside their tag, so copyValue can pass on exactly what was stored,
// while TReader::ReadString decodes them.
TRawString TBinaryObjectReader::ReadStringPayload(TValueType Tag, std::int64_t At) {
  TRawString r;
  r.Tag = Tag;
  std::int64_t bytes;
  switch (Tag) {
    case vaString: {
      std::uint8_t n = ReadByte();
      if (n > Remaining())
        failShort("Length " + std::to_string(n) + " runs past the end of the stream", At);
      bytes = n;
      break;
    }
    case vaLString:
    case vaUTF8String:
      bytes = readLength(At, 1);
      break;
    case vaWString:
      // The stored length counts UTF-16 code units: 3 means 6 bytes.
      bytes = 2 * static_cast<std::int64_t>(readLength(At, 2));
      break;
    default:
      InvalidValue(Tag, At);
  }
  r.Bytes.resize(static_cast<std::size_t>(bytes));
  ReadBytes(r.Bytes.data(), bytes);
  return r;
}

std::uint32_t TBinaryObjectReader::ReadBinaryLength(std::int64_t At) { return readLength(At, 1); }

// Steps over one whole value without recursion, with depth as the number of open lists. For a list
// holding a vaInt8 and an empty list, depth goes 1, 1, 2, 1, 0, and the loop ends.
void TBinaryObjectReader::SkipValue() {
  int depth = 0;
  do {
    std::int64_t at = Offset();
    TValueType t = ReadValue();
    switch (t) {
      case vaNull:
        // With no list open here, this vaNull closes a list the caller is in and is not a value to
        // skip.
        if (depth == 0) Fail("Unexpected end of list", at);
        --depth;
        break;
      case vaList:
        if (++depth > kMaxDepth) Fail("Lists nested too deeply", at);
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
        ReadIntPayload(t, at);
        break;
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String:
        ReadStringPayload(t, at);
        break;
      case vaBinary: {
        std::uint32_t n = ReadBinaryLength(at);
        // ReadBinaryLength has already checked that n bytes remain, so the seek stays within the
        // stream.
        s_.Seek(n, TSeekOrigin::soCurrent);
        break;
      }
    }
  } while (depth > 0);
}

// ------------------------------------------------------ TBinaryObjectWriter

void TBinaryObjectWriter::WriteBytes(const void* Bytes, std::int64_t Count) {
  s_.WriteBuffer(Bytes, Count);
}

void TBinaryObjectWriter::WriteByte(std::uint8_t B) { WriteBytes(&B, 1); }

void TBinaryObjectWriter::WriteSignature() { WriteBytes(kFilerSignature, 4); }

void TBinaryObjectWriter::WriteShortString(const std::string& Utf8) {
  // The length has one byte. A 256-byte name would be stored with length 0, which reads back as an
  // end marker.
  if (Utf8.size() > 255) throw EWriteError(u"Name longer than 255 bytes: " + FromUtf8(Utf8));
  WriteByte(static_cast<std::uint8_t>(Utf8.size()));
  WriteBytes(Utf8.data(), static_cast<std::int64_t>(Utf8.size()));
}

void TBinaryObjectWriter::WriteValue(TValueType Tag) { WriteByte(Tag); }

void TBinaryObjectWriter::WriteComponentHeader(const std::string& ClassName,
                                               const std::string& Name) {
  WriteShortString(ClassName);
  WriteShortString(Name);
}

void TBinaryObjectWriter::WritePropertyName(const std::string& Name) { WriteShortString(Name); }
// The marker takes the place of the next name's length byte, so a property with an empty name
// cannot be told from the end of the list.
void TBinaryObjectWriter::EndProperties() { WriteByte(0); }
void TBinaryObjectWriter::EndComponents() { WriteByte(0); }
void TBinaryObjectWriter::WriteListBegin() { WriteValue(vaList); }
void TBinaryObjectWriter::WriteListEnd() { WriteValue(vaNull); }

// Builds the tag and all four bytes, low byte first, then writes the first 2, 3 or 5 of them. The
// value is not checked against the tag, so callers pass one that fits: 300 as vaInt8 would go out
// as 2C, which is 44.
void TBinaryObjectWriter::WriteRawInteger(TValueType Tag, std::int32_t Value) {
  auto u = static_cast<std::uint32_t>(Value);
  std::uint8_t b[5] = {Tag, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                       static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  int n = Tag == vaInt8 ? 2 : Tag == vaInt16 ? 3 : 5;
  WriteBytes(b, n);
}

// Picks the narrowest tag that holds the value: -128 goes out as vaInt8, 128 as vaInt16 and 32768
// as vaInt32.
void TObjectSink::WriteInteger(std::int32_t Value) {
  if (Value >= -128 && Value <= 127) return WriteRawInteger(vaInt8, Value);
  if (Value >= -32768 && Value <= 32767) return WriteRawInteger(vaInt16, Value);
  WriteRawInteger(vaInt32, Value);
}

namespace {
void put32(std::uint8_t* b, std::uint32_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}
}  // namespace

// Writes the bytes under the tag they carry, without encoding them again. Each check throws before
// the first write, so a refused string leaves nothing of itself in the stream.
void TBinaryObjectWriter::WriteString(const TRawString& Raw) {
  std::uint8_t head[5] = {Raw.Tag, 0, 0, 0, 0};
  const auto n = Raw.Bytes.size();
  switch (Raw.Tag) {
    case vaString:
      if (n > 255) throw EWriteError(u"A vaString holds at most 255 bytes");
      head[1] = static_cast<std::uint8_t>(n);
      WriteBytes(head, 2);
      break;
    case vaLString:
    case vaUTF8String:
      put32(head + 1, static_cast<std::uint32_t>(n));
      WriteBytes(head, 5);
      break;
    case vaWString:
      if (n % 2) throw EWriteError(u"A vaWString holds whole UTF-16 code units");
      // Code units, not bytes, to match ReadStringPayload: 6 bytes are stored as length 3.
      put32(head + 1, static_cast<std::uint32_t>(n / 2));
      WriteBytes(head, 5);
      break;
    default:
      throw EWriteError(FromUtf8("Not a string tag: " + ValueTypeName(Raw.Tag)));
  }
  WriteBytes(Raw.Bytes.data(), static_cast<std::int64_t>(n));
}

void TBinaryObjectWriter::WriteBinary(const void* Bytes, std::uint32_t Count) {
  std::uint8_t head[5] = {vaBinary, 0, 0, 0, 0};
  put32(head + 1, Count);
  WriteBytes(head, 5);
  WriteBytes(Bytes, Count);
}

// ----------------------------------------------------------------- CopyObject

namespace {

// Copies one value and keeps its tag: an integer stored as vaInt32 stays so even if vaInt8 would
// hold it, which is why WriteRawInteger is used below. ListDepth is the number of lists already
// open around the value, 0 for a property's own value.
void copyValue(TBinaryObjectReader& In, TObjectSink& Out, int ListDepth) {
  const std::int64_t at = In.Offset();
  const TValueType t = In.ReadValue();
  Out.InputAt(at);
  switch (t) {
    case vaNull:
      // Fail throws, so control does not run on into the next case.
      In.Fail("Unexpected end of list", at);
    case vaList:
      if (ListDepth > kMaxDepth) In.Fail("Lists nested too deeply", at);
      Out.WriteListBegin();
      while (In.NextValue() != vaNull) copyValue(In, Out, ListDepth + 1);
      // NextValue only looked at the vaNull; this consumes it.
      In.ReadListEnd();
      Out.WriteListEnd();
      return;
    case vaInt8:
    case vaInt16:
    case vaInt32:
      Out.WriteRawInteger(t, In.ReadIntPayload(t, at));
      return;
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
      Out.WriteString(In.ReadStringPayload(t, at));
      return;
    case vaBinary: {
      const std::uint32_t n = In.ReadBinaryLength(at);
      std::vector<std::uint8_t> bytes(n);
      In.ReadBytes(bytes.data(), n);
      Out.WriteBinary(bytes.data(), n);
      return;
    }
  }
}

// Recurses once per nesting level and keeps the stream's order: header, properties, marker,
// children, marker. Depth is 0 for the root.
void copyComponent(TBinaryObjectReader& In, TObjectSink& Out, int Depth) {
  if (Depth > kMaxDepth) In.Fail("Components nested too deeply", In.Offset());
  const auto header = In.ReadComponentHeader();
  Out.InputAt(header.At);
  Out.WriteComponentHeader(header.ClassName, header.Name);
  std::string prop;
  std::int64_t at = 0;
  // When this gives false it has already consumed the input's end marker, so only the output's
  // marker is left to write.
  while (In.ReadPropertyName(prop, at)) {
    Out.InputAt(at);
    Out.WritePropertyName(prop);
    copyValue(In, Out, 0);
  }
  Out.EndProperties();
  while (In.NextComponent()) copyComponent(In, Out, Depth + 1);
  Out.EndComponents();
}

}  // namespace

// Out is written while In is read. After an exception it may hold part of an object, or a complete
// one if the only fault was data after the end, so the caller should not use it.
void CopyObject(TBinaryObjectReader& In, TObjectSink& Out) {
  In.ReadSignature();
  Out.WriteSignature();
  copyComponent(In, Out, 0);
  if (!In.AtEnd()) In.Fail("Data after the end of the object", In.Offset());
}

// ------------------------------------------------------------------- TReader

void TReader::DefineProperty(const String& Name, std::function<void(TReader*)> ReadData,
                             std::function<void(TWriter*)>, bool) {
  // DefineProperties offers each stored value in turn, and only the one named in propName_ may
  // consume bytes. Once one has matched, a second of the same name is passed over, because the
  // value has already been taken from the stream.
  if (propHandled_ || !ReadData || !sameName(Name, propName_)) return;
  propHandled_ = true;
  ReadData(this);
}

void TReader::DefineBinaryProperty(const String& Name, std::function<void(TStream*)> ReadData,
                                   std::function<void(TStream*)>, bool) {
  if (propHandled_ || !ReadData || !sameName(Name, propName_)) return;
  propHandled_ = true;
  std::int64_t at = wire_.Offset();
  TValueType t = wire_.ReadValue();
  if (t != vaBinary) wire_.InvalidValue(t, at);
  std::uint32_t n = wire_.ReadBinaryLength(at);
  std::vector<std::uint8_t> bytes(n);
  wire_.ReadBytes(bytes.data(), n);
  // The callback gets a stream of its own over the block. However little of it is read, the main
  // stream already stands at the next item.
  TMemoryStream data(std::move(bytes));
  ReadData(&data);
}

// Accepts all three integer tags, since the writer chooses the width by value and not by property.
std::int32_t TReader::ReadInteger() {
  std::int64_t at = wire_.Offset();
  TValueType t = wire_.ReadValue();
  return wire_.ReadIntPayload(t, at);
}

String TReader::ReadString() {
  std::int64_t at = wire_.Offset();
  TValueType t = wire_.ReadValue();
  return DecodeString(wire_.ReadStringPayload(t, at));
}

void TReader::ReadListBegin() { wire_.ReadListBegin(); }
void TReader::ReadListEnd() { wire_.ReadListEnd(); }

// Does not consume the vaNull. A loop over a list tests this before each item and calls
// ReadListEnd afterwards.
bool TReader::EndOfList() { return wire_.NextValue() == vaNull; }

// Looks at one byte where a name may start: zero is an end marker, anything else is the length of
// the next property or class name.
bool TBinaryObjectReader::AtEndMarker() {
  std::int64_t at = Offset();
  std::uint8_t b = ReadByte();
  s_.Position(at);
  return b == 0;
}

TBinaryObjectReader::TComponentHeader TBinaryObjectReader::ReadComponentHeader() {
  TComponentHeader h;
  h.At = Offset();
  h.ClassName = ReadShortString();
  h.NameAt = Offset();
  h.Name = ReadShortString();
  return h;
}

// At receives the offset of the name, or of the marker. On false the marker is consumed and Name
// keeps its former content.
bool TBinaryObjectReader::ReadPropertyName(std::string& Name, std::int64_t& At) {
  At = Offset();
  if (AtEndMarker()) {
    ReadByte();
    return false;
  }
  Name = ReadShortString();
  return true;
}

// On true nothing is consumed and ReadComponentHeader can follow; on false the marker that ends
// the children is gone.
bool TBinaryObjectReader::NextComponent() {
  if (!AtEndMarker()) return true;
  ReadByte();
  return false;
}

void TBinaryObjectReader::ReadListBegin() {
  std::int64_t at = Offset();
  TValueType t = ReadValue();
  if (t != vaList) InvalidValue(t, at);
}

void TBinaryObjectReader::ReadListEnd() {
  std::int64_t at = Offset();
  TValueType t = ReadValue();
  if (t != vaNull) InvalidValue(t, at);
}

// Looks among the published properties first, so one of these hides a stored value of the same
// name. What is left is offered to DefineProperties, and a name that nobody takes is an error.
void TReader::readProperty(TComponent* C, const String& name, std::int64_t at) {
  for (const TPropInfo& p : C->PublishedProperties()) {
    if (!sameName(p.Name, name)) continue;
    switch (p.Kind) {
      case TPropKind::pkEvent:
        // Binding code by a name in a file would let the file pick what runs.
        wire_.Fail("Property " + ToUtf8(name) + " is an event and cannot be read", at);
      case TPropKind::pkInteger:
        p.SetInt(ReadInteger());
        return;
      case TPropKind::pkString:
        p.SetStr(ReadString());
        return;
    }
  }
  // DefineProperties has no parameter for the wanted name, so propName_ carries it in and
  // propHandled_ carries the answer back.
  propName_ = name;
  propHandled_ = false;
  C->DefineProperties(this);
  bool handled = propHandled_;
  propName_.clear();
  propHandled_ = false;
  if (!handled) wire_.Fail("Property " + ToUtf8(name) + " does not exist", at);
}

// Expects C's header to be consumed and C to be in loaded_. That list grows with every component
// and does not shrink while reading, so the limit counts components in all, root included, and
// thereby bounds the recursion too.
void TReader::readComponentBody(TComponent* C) {
  if (static_cast<int>(loaded_.size()) > kMaxDepth)
    wire_.Fail("Too many components", wire_.Offset());
  std::string prop;
  std::int64_t at = 0;
  while (wire_.ReadPropertyName(prop, at)) readProperty(C, FromUtf8(prop), at);
  while (wire_.NextComponent()) {
    const auto header = wire_.ReadComponentHeader();  // the class name is not compared
    const String name = FromUtf8(header.Name);
    // Children are looked up, not created, and the search starts at the root whatever the nesting
    // in the stream. The component must exist before reading starts.
    TComponent* child = loaded_.front()->FindComponent(name);
    if (!child || child == C) wire_.Fail("Component " + ToUtf8(name) + " not found", header.At);
    child->SetState(csLoading | csReading);
    // Added before its body is read, so that ReadRootComponent also clears this child's flags if
    // the body fails.
    loaded_.push_back(child);
    readComponentBody(child);
  }
}

// Fills a component tree that already exists. All values are read first, then csReading is cleared
// everywhere, and only then is Loaded called. On failure the flags are cleared and Loaded is not
// called, but values already set stay set.
void TReader::ReadRootComponent(TComponent* Root) {
  loaded_.clear();
  wire_.ReadSignature();
  const String stored =
      FromUtf8(wire_.ReadComponentHeader().Name);  // the class name is not compared
  Root->SetState(csLoading | csReading);
  loaded_.push_back(Root);
  try {
    // The stored name only fills the pattern's arguments, never the pattern.
    String name = stored;
    // Looks for a name no other global component holds; Root itself does not count as a clash. If
    // others hold Form1 and Form1_1, the stored name Form1 becomes Form1_2.
    for (int i = 1;; ++i) {
      TComponent* holder = FindGlobalComponent(name);
      if (!holder || holder == Root) break;
      name = stored + u"_" + IntToStr(i);
    }
    Root->Name(name);
    readComponentBody(Root);
    // A stored-value reader may have caught the end of the stream; the
    // stream is still not whole.
    if (wire_.RanShort()) wire_.Fail("Stream ends early", wire_.Offset());
    // The stream is the root component and nothing more, as the text
    // converter reads it: both accept the same streams.
    if (!wire_.AtEnd()) wire_.Fail("Data after the end of the object", wire_.Offset());
  } catch (...) {
    for (TComponent* c : loaded_) c->ClearState(csLoading | csReading);
    loaded_.clear();
    throw;
  }
  for (TComponent* c : loaded_) c->ClearState(csReading);
  // Moved to a local so that loaded_ is already empty while the Loaded methods run.
  std::vector<TComponent*> loaded = std::move(loaded_);
  loaded_.clear();
  // By now every component has its values, so one Loaded may rely on those of another. This
  // function leaves csLoading set here.
  for (TComponent* c : loaded) c->Loaded();
}

// ------------------------------------------------------------------- TWriter

void TWriter::writePropName(const String& Name) { wire_.WritePropertyName(ToUtf8(Name)); }

void TWriter::DefineProperty(const String& Name, std::function<void(TReader*)>,
                             std::function<void(TWriter*)> WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  writePropName(Name);
  WriteData(this);
}

void TWriter::DefineBinaryProperty(const String& Name, std::function<void(TStream*)>,
                                   std::function<void(TStream*)> WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  // Collected in memory first because the length goes before the bytes. It also means a WriteData
  // that throws leaves no property name without a value.
  TMemoryStream data;
  WriteData(&data);
  writePropName(Name);
  wire_.WriteBinary(data.Memory(), static_cast<std::uint32_t>(data.Size()));
}

void TWriter::WriteInteger(std::int32_t Value) { wire_.WriteInteger(Value); }
void TWriter::WriteString(const String& Value) { wire_.WriteString(EncodeString(Value)); }
void TWriter::WriteListBegin() { wire_.WriteListBegin(); }
void TWriter::WriteListEnd() { wire_.WriteListEnd(); }

// The order here is the one readComponentBody expects. csWriting stays set on C while its children
// are written, and is cleared on success and failure alike.
void TWriter::writeComponent(TComponent* C) {
  C->SetState(csWriting);
  try {
    wire_.WriteComponentHeader(ToUtf8(C->ClassName()), ToUtf8(C->Name()));
    for (const TPropInfo& p : C->PublishedProperties()) {
      if (p.Kind == TPropKind::pkInteger) {
        int v = p.GetInt();
        // A value left out is not reset on reading: a component whose Tag is already 5 keeps it if
        // the stream has no Tag.
        if (v == 0) continue;
        writePropName(p.Name);
        WriteInteger(v);
      } else if (p.Kind == TPropKind::pkString) {
        String v = p.GetStr();
        if (v.empty()) continue;
        writePropName(p.Name);
        WriteString(v);
      }
    }
    C->DefineProperties(this);
    wire_.EndProperties();
    for (int i = 0; i < C->ComponentCount(); ++i) writeComponent(C->Components(i));
    wire_.EndComponents();
  } catch (...) {
    C->ClearState(csWriting);
    throw;
  }
  C->ClearState(csWriting);
}

void TWriter::WriteRootComponent(TComponent* Root) {
  wire_.WriteSignature();
  writeComponent(Root);
}

void ReadComponent(TStream& Stream, TComponent* Root) { TReader(Stream).ReadRootComponent(Root); }
void WriteComponent(TStream& Stream, TComponent* Root) { TWriter(Stream).WriteRootComponent(Root); }

// ---------------------------------------------------------------- TComponent

void TComponent::DefineProperties(TFiler* Filer) {
  // One call serves both directions: a TReader runs the first function if the name matches, a
  // TWriter the second if the last argument is true. An override that does not call the base loses
  // Left and Top, and streams that hold them are then refused.
  Filer->DefineProperty(
      u"Left", [this](TReader* R) { DesignLeft(R->ReadInteger()); },
      [this](TWriter* W) { W->WriteInteger(DesignLeft()); }, DesignLeft() != 0);
  Filer->DefineProperty(
      u"Top", [this](TReader* R) { DesignTop(R->ReadInteger()); },
      [this](TWriter* W) { W->WriteInteger(DesignTop()); }, DesignTop() != 0);
}

}  // namespace framework
