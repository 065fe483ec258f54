/*
 * Runs the firmware file check for the command line. No flag gives an empty result, so the caller
 * can carry on; otherwise the status is 0 for an accepted file and 1 for a missing path or a
 * refused file.
 */
#include "firmware/check_command.h"

#include <algorithm>

#include "common/files.h"

namespace kc::firmware {

std::optional<int> runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                   const FirmwareTrust& trust) {
    auto flag = std::find(args.begin(), args.end(), kCheckFirmwareArg);
    if (flag == args.end()) return std::nullopt;
    if (flag + 1 == args.end()) {
        err << "usage: kestrov-companion " << kCheckFirmwareArg << " PATH\n";
        return 1;
    }
    // The argument after the flag is taken as the path, whatever it looks like.
    Result<FirmwareImage> image = checkFirmwareFile(pathFromText(*(flag + 1)), trust);
    if (!image) {
        err << image.error().message << "\n";
        return 1;
    }
    out << "version " << image->version << ", built " << image->built << ", " << image->bytes.size()
        << " bytes, SHA-256 " << image->sha256 << "\n";
    return 0;
}

}  // namespace kc::firmware
