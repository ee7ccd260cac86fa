// The thin seam over the libcups calls that talk to a server, so tests can
// make any of them fail. Calls that only read data already fetched (media
// lists, localisation of a fetched destination) go to libcups directly.
#pragma once

#include <memory>
#include <string>

#include <cups/cups.h>

namespace printsys::cups {

class LibCups {
 public:
  LibCups();
  virtual ~LibCups();
  LibCups(const LibCups&) = delete;
  LibCups& operator=(const LibCups&) = delete;

  // A connection to the server libcups is configured for (CUPS_SERVER, the
  // client configuration); null when none answers within ConnectMs. Every
  // read and write on it gives up after RequestSeconds.
  virtual http_t* Connect(int ConnectMs, double RequestSeconds);
  // Whether this thread's last Connect that gave null ran out of time (the
  // server took no connection within ConnectMs) rather than being refused.
  virtual bool ConnectTimedOut();
  // Ends the use of a connection. One that Connect made and that stands ready
  // for another request (no error, its last answer read to the end, nothing
  // from the server since) is kept a moment: the next Connect to the same
  // server in the same process takes it instead of connecting again, as one
  // call follows another. Any other is closed.
  virtual void Close(http_t* Http);
  // Takes ownership of Request; the response is the caller's (ippDelete).
  // Status is this request's own IPP status (an error status when there is
  // no response), so callers never read libcups' last error after a call.
  virtual ipp_t* DoRequest(http_t* Http, ipp_t* Request, const char* Resource,
                           ipp_status_t& Status);
  // As DoRequest, but the answer's body is read into memory in large reads
  // and parsed from there: libcups reads an answer from the connection one
  // field at a time, a read (and a wait) each. Null when the answer was not
  // a complete IPP message of at most MaxBytes. An answer (or an error's
  // body) beyond MaxBytes is not read out: the connection is ended at once,
  // and libcups connects afresh for the next request on Http.
  virtual ipp_t* DoRequestWhole(http_t* Http, ipp_t* Request, const char* Resource,
                                ipp_status_t& Status, std::size_t MaxBytes);
  // The default destination as libcups defines it: the user's lpoptions
  // default, else the server's. The caller frees it (cupsFreeDests).
  virtual cups_dest_t* GetDefaultDest(http_t* Http);
  // A queue or an instance of one (Instance null or empty for the queue
  // itself) with its options as libcups gives them: the user's and the
  // system's lpoptions over the server's. The caller frees it (cupsFreeDests).
  virtual cups_dest_t* GetNamedDest(http_t* Http, const char* Name, const char* Instance);
  // Whether DNS-SD discovery can run on this machine (a discovery daemon answers).
  virtual bool DiscoveryAvailable();
  // The destinations libcups enumerates, queues and printers found on the
  // network alike, waiting at most Msec for the network; Cb as for cupsEnumDests.
  virtual int EnumDests(int Msec, cups_dest_cb_t Cb, void* Data);
  // A connection straight to a printer found on the network (no queue),
  // within Msec; Resource receives the printer's resource path.
  virtual http_t* ConnectDevice(cups_dest_t* Dest, int Msec, char* Resource, std::size_t Size);
  virtual cups_dinfo_t* CopyDestInfo(http_t* Http, cups_dest_t* Dest);
  // A file the server offers (a queue's printer description, "/printers/Q.ppd")
  // into Body; false when the server has none or it is larger than MaxBytes.
  virtual bool GetFile(http_t* Http, const char* Resource, std::string& Body, std::size_t MaxBytes);
  // A job and its document as cupsCreateDestJob and cupsStartDestDocument
  // make them; without Info they name the destination's printer-uri-supported
  // (the server's default IPP version), so a queue's job needs no fetch of
  // its destination information.
  virtual ipp_status_t CreateDestJob(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info,
                                     int* JobId, const char* Title, int NumOptions,
                                     cups_option_t* Options);
  virtual http_status_t StartDestDocument(http_t* Http, cups_dest_t* Dest, cups_dinfo_t* Info,
                                          int JobId, const char* DocName, const char* Format);
  // HTTP_STATUS_CONTINUE when the bytes were taken. libcups keeps short
  // writes in its buffer and loses it when sending it later fails: callers
  // that must know every byte went out check ConnectionError and FlushWrite.
  virtual http_status_t WriteRequestData(http_t* Http, const char* Data, std::size_t Length);
  // Sends what libcups holds in its write buffer; false when that failed.
  virtual bool FlushWrite(http_t* Http);
  // The errno of the connection's last send or receive; 0 when it went well.
  virtual int ConnectionError(http_t* Http);
  // Ends the document request and reads the server's answer; null (with an
  // error Status) when none came, else the response is the caller's.
  virtual ipp_t* FinishDocument(http_t* Http, const char* Resource, ipp_status_t& Status);

  // How long Close keeps a connection for the next Connect: a moment, well
  // under the time servers keep an idle connection open.
  static constexpr int kKeptMs = 2000;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

// The real calls.
std::shared_ptr<LibCups> RealLibCups();

}  // namespace printsys::cups
