// Component streaming in the binary form format: a signature "TPF0", then per
// component its class name, its name, property records (a name and a tagged
// value) ending in a zero byte, and its owned components ending in a zero byte.
//
// Two levels: TBinaryObjectReader / TBinaryObjectWriter know the bytes on the
// wire (the framing of components, property records and lists, tags, lengths,
// skipping a value) and nothing of what a component is; TReader and TWriter
// walk a component and call its published properties and its stored-value
// hooks. The text form reads and writes through the same framing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Streams.h"

namespace framework {

enum TValueType : std::uint8_t {
  vaNull = 0,  // ends a list
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,  // 1 length byte, 8-bit characters
  vaBinary = 10,
  vaLString = 12,  // 4-byte length, 8-bit characters
  vaWString = 18,  // 4-byte count of UTF-16 code units
  vaUTF8String = 20,
};

// True for a tag this format defines.
bool IsValueType(std::uint8_t Tag);
// "vaString" and so on; "tag N" for others.
std::string ValueTypeName(std::uint8_t Tag);

inline constexpr char kFilerSignature[4] = {'T', 'P', 'F', '0'};

// A string value as it stands on the wire: its tag and its payload bytes
// (8-bit characters, UTF-8, or UTF-16 little-endian code units).
struct TRawString {
  TValueType Tag = vaString;
  std::string Bytes;
};

// The tag the writer chooses for Value, with Value encoded for it.
TRawString EncodeString(const String& Value);
// The text of a string value; 8-bit strings are read as UTF-8, the system
// code page here.
String DecodeString(const TRawString& Raw);

// Reads values off a stream. Every fault raises EReadError naming the byte
// offset where the bad item starts; no length is trusted beyond what is left
// of the stream.
class TBinaryObjectReader {
 public:
  explicit TBinaryObjectReader(TStream& Stream) : s_(Stream) {}

  std::int64_t Offset() { return s_.Position(); }
  std::int64_t Remaining() { return s_.Remaining(); }
  bool AtEnd() { return s_.Remaining() <= 0; }

  // Raises unless the next four bytes are "TPF0".
  void ReadSignature();

  // Framing: a component is its header, its property records (each a name
  // and a value) up to an end marker, then its owned components up to an
  // end marker.
  struct TComponentHeader {
    std::string ClassName, Name;
    std::int64_t At = 0, NameAt = 0;  // offsets of the two, for messages
  };
  TComponentHeader ReadComponentHeader();
  // The next property record's name and offset; false once the marker that
  // ends the records was read instead.
  bool ReadPropertyName(std::string& Name, std::int64_t& At);
  // True when an owned component follows; false once the marker that ends
  // them was read instead.
  bool NextComponent();
  // A list's opening tag and its closing vaNull; others raise the
  // invalid-property-value error.
  void ReadListBegin();
  void ReadListEnd();

  std::uint8_t ReadByte();
  // A length byte and that many bytes (UTF-8 by convention).
  std::string ReadShortString();
  TValueType ReadValue();
  // The next tag, left in the stream.
  TValueType NextValue();
  // True when the next byte is the zero that ends records or components.
  bool AtEndMarker();
  // Payloads, after their tag was read; At is the tag's offset for messages.
  std::int32_t ReadIntPayload(TValueType Tag, std::int64_t At);
  TRawString ReadStringPayload(TValueType Tag, std::int64_t At);
  // A binary value's length, checked against what is left.
  std::uint32_t ReadBinaryLength(std::int64_t At);
  void ReadBytes(void* Buffer, std::int64_t Count);
  // Skips one whole value (a list with its items).
  void SkipValue();

  // Raises EReadError "Message at byte At".
  [[noreturn]] void Fail(const std::string& Message, std::int64_t At);
  // The invalid-property-value error for a tag that does not fit.
  [[noreturn]] void InvalidValue(TValueType Tag, std::int64_t At);

  // True once the stream was found to end before a value did, even when the
  // error was caught by a stored-value reader.
  bool RanShort() const { return ranShort_; }

  TStream& Stream() { return s_; }

 private:
  [[noreturn]] void failShort(const std::string& Message, std::int64_t At);
  std::uint32_t readLength(std::int64_t At, std::int64_t UnitBytes);
  TStream& s_;
  bool ranShort_ = false;
};

// What a component stream says, in order: its framing and its values. The
// binary form writes it as bytes, the text form as text; a converter reads
// one form and says the same to a sink of the other.
class TObjectSink {
 public:
  virtual ~TObjectSink() = default;
  // Where in the input the next item starts, for the sink's messages.
  virtual void InputAt(std::int64_t /*Offset*/) {}
  virtual void WriteSignature() = 0;
  // A component is its header, its property records (a name and a value
  // each) and their end, then its owned components and their end.
  virtual void WriteComponentHeader(const std::string& ClassName, const std::string& Name) = 0;
  virtual void WritePropertyName(const std::string& Name) = 0;
  virtual void EndProperties() = 0;
  virtual void EndComponents() = 0;
  virtual void WriteListBegin() = 0;
  virtual void WriteListEnd() = 0;
  virtual void WriteRawInteger(TValueType Tag, std::int32_t Value) = 0;
  virtual void WriteString(const TRawString& Raw) = 0;
  virtual void WriteBinary(const void* Bytes, std::uint32_t Count) = 0;
  // In the smallest of vaInt8, vaInt16, vaInt32.
  void WriteInteger(std::int32_t Value);
};

class TBinaryObjectWriter : public TObjectSink {
 public:
  explicit TBinaryObjectWriter(TStream& Stream) : s_(Stream) {}

  void WriteSignature() override;
  void WriteComponentHeader(const std::string& ClassName, const std::string& Name) override;
  void WritePropertyName(const std::string& Name) override;
  void EndProperties() override;
  void EndComponents() override;
  void WriteListBegin() override;
  void WriteListEnd() override;
  void WriteRawInteger(TValueType Tag, std::int32_t Value) override;
  void WriteString(const TRawString& Raw) override;
  void WriteBinary(const void* Bytes, std::uint32_t Count) override;

  void WriteByte(std::uint8_t B);
  // Raises EWriteError for more than 255 bytes.
  void WriteShortString(const std::string& Utf8);
  void WriteValue(TValueType Tag);
  void WriteBytes(const void* Bytes, std::int64_t Count);

  TStream& Stream() { return s_; }

 private:
  TStream& s_;
};

// Reads a whole binary stream (its signature, the root component, nothing
// after it) and says it to Out. Raises what the reader raises, and EReadError
// for components or lists nested too deeply.
void CopyObject(TBinaryObjectReader& In, TObjectSink& Out);

class TReader;
class TWriter;

// What TReader and TWriter share: the stored-value hooks a component's
// DefineProperties calls.
class TFiler : public TObject {
 public:
  String ClassName() const override { return u"TFiler"; }
  // A value read and written by ReadData and WriteData through the filer;
  // written only when HasData.
  virtual void DefineProperty(const String& Name, std::function<void(TReader*)> ReadData,
                              std::function<void(TWriter*)> WriteData, bool HasData) = 0;
  // A binary value: ReadData gets a stream of exactly its bytes; WriteData
  // writes them to a stream.
  virtual void DefineBinaryProperty(const String& Name, std::function<void(TStream*)> ReadData,
                                    std::function<void(TStream*)> WriteData, bool HasData) = 0;
};

class TReader : public TFiler {
 public:
  explicit TReader(TStream& Stream) : wire_(Stream) {}
  String ClassName() const override { return u"TReader"; }

  void DefineProperty(const String& Name, std::function<void(TReader*)> ReadData,
                      std::function<void(TWriter*)> WriteData, bool HasData) override;
  void DefineBinaryProperty(const String& Name, std::function<void(TStream*)> ReadData,
                            std::function<void(TStream*)> WriteData, bool HasData) override;

  // Values, for the stored-value readers. Tags that do not fit raise the
  // invalid-property-value error (EReadError).
  std::int32_t ReadInteger();  // vaInt8, vaInt16, vaInt32
  String ReadString();         // vaString, vaLString, vaWString, vaUTF8String
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList();  // the next tag is vaNull
  TValueType NextValue() { return wire_.NextValue(); }

  // Reads a whole stream onto Root as a form is loaded: the signature, the
  // class name (not compared), the name (made unique among the global
  // components), the property records with csLoading and csReading set, the
  // owned components (found by name in Root), then Root's Loaded. Bytes
  // after the root component are a fault, raised before Loaded.
  void ReadRootComponent(TComponent* Root);

  TBinaryObjectReader& Wire() { return wire_; }

 private:
  void readComponentBody(TComponent* C);
  void readProperty(TComponent* C, const String& Name, std::int64_t At);
  TBinaryObjectReader wire_;
  String propName_;
  bool propHandled_ = false;
  std::vector<TComponent*> loaded_;
};

class TWriter : public TFiler {
 public:
  explicit TWriter(TStream& Stream) : wire_(Stream) {}
  String ClassName() const override { return u"TWriter"; }

  void DefineProperty(const String& Name, std::function<void(TReader*)> ReadData,
                      std::function<void(TWriter*)> WriteData, bool HasData) override;
  void DefineBinaryProperty(const String& Name, std::function<void(TStream*)> ReadData,
                            std::function<void(TStream*)> WriteData, bool HasData) override;

  void WriteInteger(std::int32_t Value);
  void WriteString(const String& Value);
  void WriteListBegin();
  void WriteListEnd();

  // The signature and Root with its owned components.
  void WriteRootComponent(TComponent* Root);

  TBinaryObjectWriter& Wire() { return wire_; }

 private:
  void writeComponent(TComponent* C);
  void writePropName(const String& Name);
  TBinaryObjectWriter wire_;
};

// Reads Stream onto Root (TReader::ReadRootComponent).
void ReadComponent(TStream& Stream, TComponent* Root);
// Writes Root to Stream (TWriter::WriteRootComponent).
void WriteComponent(TStream& Stream, TComponent* Root);

}  // namespace framework
