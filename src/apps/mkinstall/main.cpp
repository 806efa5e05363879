// qor_mkinstall: generates an installation tree from the data directory.
//
//   qor_mkinstall [--replace] <dataDir> <targetRoot>
//
// Without --replace an existing, non-empty targetRoot is left alone and the tool fails.

#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/mkinstall/ProductTables.h"
#include "platform/db/Installation.h"

namespace {

int Usage() {
    std::cerr << "usage: qor_mkinstall [--replace] <dataDir> <targetRoot>\n";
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
    if (args.size() != 2) return Usage();
    try {
        qor::db::TableRegistry registry;
        qor::apps::RegisterProductTables(registry);
        auto report = qor::db::GenerateInstallation(registry, args[0], args[1], options);
        std::cout << "qor_mkinstall: " << args[1] << ": " << report.tablesCreated << " tables ("
                  << report.tablesFilled << " filled, " << report.rowsInserted << " rows), "
                  << report.filesCopied << " files copied\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "qor_mkinstall: " << e.what() << "\n";
        return 1;
    }
}
