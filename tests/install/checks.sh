# The install checks' shared start, sourced by each: strict mode, the folder
# they live in, and fail(), which counts a problem and goes on so that one
# run lists them all.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
problems=0
fail() { echo "FAIL: $*"; problems=$((problems + 1)); }
