// The virtual printers' output: each job becomes one PDF file in a spool folder.
#pragma once

#include <memory>
#include <string>

#include "printsys/backend.h"

namespace printsys::virt {

// Opens job output in Dir (created when missing). The file is named from the
// next free job number and the title, "000042-Title.pdf"; it appears under
// that name only when the job finishes. Null with LastError on failure.
std::unique_ptr<JobOutput> OpenSpoolJob(const std::string& Dir, const JobTicket& Ticket);

// The file-name form of a title: path separators and control characters
// become '_', at most 100 bytes, never "." or "..".
std::string SpoolFileTitle(const std::u16string& Title);

}  // namespace printsys::virt
