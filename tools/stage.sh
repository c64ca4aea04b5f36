# Shared by the test stages (sourced, not run). A stage whose tools are missing is skipped on a
# developer's machine, with a line that says so; in CI (CI=true) it fails instead, so that a
# run never goes green without having run every stage.
#
# missing_tools STAGE WHAT: ends the stage for want of WHAT.
missing_tools() {
    if [ "${CI:-}" = true ]; then
        echo "$1: FAILED: $2 (CI runs every stage; install it with tools/setup)" >&2
        exit 1
    fi
    echo "$1: skipped: $2"
    exit 0
}
