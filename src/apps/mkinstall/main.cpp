// qor_mkinstall: generates an installation tree from the data directories.
//
//   qor_mkinstall [--replace] <dataDir>... <targetRoot>
//
// The build's generated rows (the glyph tables) are read too: from $QOR_GENERATED_DATA_DIR when set, else
// from the build tree this tool was built in, unless that directory is named on the command line.
// Without --replace an existing, non-empty targetRoot is left alone and the tool fails.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "platform/db/Installation.h"

namespace {

int Usage() {
    std::cerr << "usage: qor_mkinstall [--replace] <dataDir>... <targetRoot>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qor::db::InstallOptions options;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0)
            options.replaceExisting = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Usage();
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Usage();
        else
            args.emplace_back(argv[i]);
    }
    if (args.size() < 2) return Usage();
    try {
        namespace fsys = std::filesystem;
        const std::string target = args.back();
        std::vector<fsys::path> dataDirs(args.begin(), args.end() - 1);
        const char* env = std::getenv("QOR_GENERATED_DATA_DIR");
        const fsys::path generated =
            env != nullptr && *env != '\0' ? fsys::path(env) : fsys::path(QOR_GENERATED_DATA_DIR);
        std::error_code ec;
        bool named = false;
        for (const auto& dir : dataDirs) named = named || fsys::equivalent(dir, generated, ec);
        if (!named) dataDirs.push_back(generated);
        qor::db::TableRegistry registry;
        qor::apps::RegisterProductTables(registry);
        auto report = qor::db::GenerateInstallation(registry, dataDirs, target, options);
        std::cout << "qor_mkinstall: " << target << ": " << report.tablesCreated << " tables ("
                  << report.tablesFilled << " filled, " << report.rowsInserted << " rows), "
                  << report.filesCopied << " files copied\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "qor_mkinstall: " << e.what() << "\n";
        return 1;
    }
}
