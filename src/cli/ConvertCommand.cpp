// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch convert: an interleaved image written out as its plain image.
#include "app/ConvertImage.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/Printing.h"

namespace cli {

// Maps each outcome of app::ConvertInterleavedImage to one message and one exit status. Only
// Written prints to out and returns kExitComplete; every refusal or failure goes to err and
// returns kExitNothingRun.
int Convert(const std::string& from, const std::string& to, std::FILE* out, std::FILE* err) {
  const app::ConvertResult result = app::ConvertInterleavedImage(from, to);
  switch (result.outcome) {
    case app::ConvertOutcome::Written:
      std::fprintf(out, "Wrote %s: the plain image, %llu bytes.\n", to.c_str(),
                   static_cast<unsigned long long>(result.length));
      return kExitComplete;
    case app::ConvertOutcome::NotInterleaved:
      std::fprintf(err, "%s: %s is no interleaved (.smd) image; nothing was written\n", kProgram,
                   from.c_str());
      return kExitNothingRun;
    case app::ConvertOutcome::TargetExists:
      std::fprintf(err, "%s: %s exists already; nothing was written\n", kProgram, to.c_str());
      return kExitNothingRun;
    case app::ConvertOutcome::Failed:
      break;
  }
  // Failed breaks out of the switch to reach this line. base::WithSystemText joins the system
  // error, if there is one, to the reason in what.
  std::fprintf(err, "%s: %s: %s; nothing was written\n", kProgram, from.c_str(),
               base::WithSystemText(result.what, result.system).c_str());
  return kExitNothingRun;
}

}  // namespace cli
