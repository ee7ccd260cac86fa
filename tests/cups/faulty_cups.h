// Test support: the real libcups with one named call made to fail.
#pragma once

#include <atomic>
#include <string>

#include "printsys/cups/libcups.h"

namespace testsupport {

using printsys::cups::LibCups;

// The real libcups, with one call made to fail; it counts the capability
// fetches (the whole answer, cupsCopyDestInfo) the back end asks for.
class FaultyCups : public LibCups {
 public:
  std::string failing;
  std::atomic<int> capabilityFetches{0};

  http_t* Connect(int Ms, double S) override {
    return failing == "Connect" ? nullptr : LibCups::Connect(Ms, S);
  }
  ipp_t* DoRequest(http_t* H, ipp_t* R, const char* Res, ipp_status_t& Status) override {
    if (failing != "DoRequest") return LibCups::DoRequest(H, R, Res, Status);
    ippDelete(R);
    Status = IPP_STATUS_ERROR_INTERNAL;
    return nullptr;
  }
  ipp_t* DoRequestWhole(http_t* H, ipp_t* R, const char* Res, ipp_status_t& Status,
                        std::size_t Max) override {
    ++capabilityFetches;
    // "CopyDestInfo" fails every fetch of a queue's capabilities, both ways.
    if (failing != "DoRequestWhole" && failing != "CopyDestInfo")
      return LibCups::DoRequestWhole(H, R, Res, Status, Max);
    ippDelete(R);
    Status = IPP_STATUS_ERROR_INTERNAL;
    return nullptr;
  }
  cups_dinfo_t* CopyDestInfo(http_t* H, cups_dest_t* D) override {
    ++capabilityFetches;
    return failing == "CopyDestInfo" ? nullptr : LibCups::CopyDestInfo(H, D);
  }
  ipp_status_t CreateDestJob(http_t* H, cups_dest_t* D, cups_dinfo_t* I, int* Id, const char* T,
                             int N, cups_option_t* O) override {
    if (failing == "CreateDestJob") return IPP_STATUS_ERROR_NOT_POSSIBLE;
    return LibCups::CreateDestJob(H, D, I, Id, T, N, O);
  }
  http_status_t StartDestDocument(http_t* H, cups_dest_t* D, cups_dinfo_t* I, int Id,
                                  const char* Doc, const char* F) override {
    if (failing == "StartDestDocument") return HTTP_STATUS_ERROR;
    return LibCups::StartDestDocument(H, D, I, Id, Doc, F);
  }
  http_status_t WriteRequestData(http_t* H, const char* Data, std::size_t L) override {
    if (failing == "WriteRequestData") return HTTP_STATUS_ERROR;
    return LibCups::WriteRequestData(H, Data, L);
  }
  bool FlushWrite(http_t* H) override {
    return failing == "FlushWrite" ? false : LibCups::FlushWrite(H);
  }
  ipp_t* FinishDocument(http_t* H, const char* Res, ipp_status_t& Status) override {
    if (failing != "FinishDocument") return LibCups::FinishDocument(H, Res, Status);
    Status = IPP_STATUS_ERROR_INTERNAL;
    return nullptr;
  }
};

}  // namespace testsupport
