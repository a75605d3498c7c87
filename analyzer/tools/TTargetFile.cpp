/*
 * Keeps a tool's output under a hidden temporary name beside the target until Commit renames it
 * into place. It also turns a caught exception into the text the tools show.
 */
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/tools/ToolErrors.h"
#include "files/MMFileErrors.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string UniqueSuffix()
{
    // The random seed differs per process and the counter per call, so two targets in one folder
    // get different temporary names, e.g. ".sonalyx-<seed>-1.tmp" and ".sonalyx-<seed>-2.tmp".
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::ostringstream s;
    s << ".sonalyx-" << std::hex << seed << "-" << ++counter << ".tmp";
    return s.str();
}

} // namespace

std::string ToolErrorText(const std::exception_ptr& Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const EMMFileError& e) {
        // A file error's detail is appended in parentheses after its message.
        return e.Detail().empty() ? std::string(e.what()) : std::string(e.what()) + " (" + e.Detail() + ")";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

TTargetFile::TTargetFile(const std::string& Target) : m_target(Target)
{
    const fs::path p(Target);
    // Beside the target, so that the rename stays on one volume.
    m_temp = (p.parent_path() / ("." + p.filename().string() + UniqueSuffix())).string();
}

TTargetFile::~TTargetFile()
{
    Discard();
}

void TTargetFile::Commit()
{
    if (m_committed)
        return;
    std::error_code ec;
    fs::rename(m_temp, m_target, ec);
    // On a failed rename the temporary file is removed first, then the error names the target and
    // the system's reason.
    if (ec) {
        Discard();
        throw EMMToolError(std::string(STargetNotRenamed) + " (" + m_target + ": " + ec.message() + ")");
    }
    m_committed = true;
}

void TTargetFile::Discard()
{
    // After Commit the temporary name is the target itself, so Discard, and with it the
    // destructor, must leave it alone.
    if (m_committed)
        return;
    std::error_code ec;
    fs::remove(m_temp, ec);
}
