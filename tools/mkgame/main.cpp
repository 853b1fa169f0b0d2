// mkgame DESC.json OUT.win    writes a game-data container from a JSON description (and the
//                             "audiogroup%d.dat" files of audio entries with a group, beside it)
// mkgame --dump FILE.win      prints a container's chunk table and records
// mkgame --zls DESC.json OUT.zls   writes vector sprite data from a JSON description
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include "mkgame.h"

// Command-line front end: it picks one of three modes from the argument count and first argument,
// loads the whole input file into memory, and hands it to the matching MkGame function. Building
// and dumping work on memory buffers, so reading the input and writing the results happen here.
// Exit status 0 means success, 1 means the description was rejected or the dumped container does
// not load, and 2 means bad usage or a file that could not be read or written.
static bool ReadFile(const char* path, std::string& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // Stream buffer iterators copy raw bytes without skipping whitespace; an empty file gives an
    // empty string and still counts as read.
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

int main(int argc, char** argv)
{
    // Must be tested before the plain build, which also takes two arguments and would read
    // "--dump" as a description path.
    if (argc == 3 && std::string(argv[1]) == "--dump") {
        std::string bytes;
        if (!ReadFile(argv[2], bytes)) {
            fprintf(stderr, "mkgame: cannot read %s\n", argv[2]);
            return 2;
        }
        std::string text;
        int status = MkGame_Dump(std::vector<uint8_t>(bytes.begin(), bytes.end()), &text);
        fputs(text.c_str(), stdout);
        return status;
    }
    if (argc == 4 && std::string(argv[1]) == "--zls") {
        std::string json;
        if (!ReadFile(argv[2], json)) {
            fprintf(stderr, "mkgame: cannot read %s\n", argv[2]);
            return 2;
        }
        std::vector<uint8_t> out;
        std::string error;
        if (!MkGame_BuildVector(json, &out, &error)) {
            fprintf(stderr, "mkgame: %s\n", error.c_str());
            return 1;
        }
        std::ofstream file(argv[3], std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        return file ? 0 : 2;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: mkgame DESC.json OUT.win\n       mkgame --dump FILE.win\n       mkgame --zls DESC.json OUT.zls\n");
        return 2;
    }
    std::string json;
    if (!ReadFile(argv[1], json)) {
        fprintf(stderr, "mkgame: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> out;
    std::map<int, std::vector<uint8_t>> groups;
    std::string error;
    // The output is opened only after the build succeeds, so a rejected description leaves an
    // existing container untouched.
    if (!MkGame_BuildAll(json, &out, &groups, &error)) {
        fprintf(stderr, "mkgame: %s\n", error.c_str());
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Also catches a failed open, since writing to an unopened stream leaves it failed.
    if (!file) {
        fprintf(stderr, "mkgame: cannot write %s\n", argv[2]);
        return 2;
    }
    // Group files go beside the container.
    std::string folder = argv[2];
    size_t slash = folder.find_last_of('/');
    // Keeps the slash: "out/game.win" gives "out/", while "game.win" gives an empty prefix,
    // meaning the current directory.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    for (const auto& [group, image] : groups) {
        std::string path = folder + "audiogroup" + std::to_string(group) + ".dat";
        std::ofstream groupFile(path, std::ios::binary);
        groupFile.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!groupFile) {
            fprintf(stderr, "mkgame: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return 0;
}
