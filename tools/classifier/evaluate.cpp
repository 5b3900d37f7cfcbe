// Classifies every layer of a capture dump with both of the plug-in's classifiers and prints their
// confusion matrices, overall and per source.
//
//     classifier_evaluate DATA_DIR/captures-val [LOGITS_OUT]
//
// LOGITS_OUT, when given, receives the network's logits of each layer, one line each, for comparison with
// the trainer's.

#include "analysis/DrumClassifier.h"
#include "analysis/NeuralClassifier.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Confusion = std::array<std::array<int, 3>, 3>;

// One line of the index file. The offset and the length count float samples, not bytes, and the
// label is the row of the confusion matrix, from 0 to 2.
struct Layer
{
    long long offset = 0;
    int length = 0;
    double rate = 0;
    int label = 0;
    std::string source;
};

// Rows are the true class and columns the classifier's answer. After the overall share come the
// shares per true class: a drums row of 8, 1, 1 prints 0.8000. An empty matrix or row prints 0
// instead of dividing by zero.
void print(const std::string& title, const Confusion& c)
{
    static constexpr const char* names[] = {"drums", "bass", "other"};
    int right = 0, total = 0;
    for (int t = 0; t < 3; ++t)
        for (int p = 0; p < 3; ++p)
        {
            total += c[t][p];
            right += t == p ? c[t][p] : 0;
        }
    std::printf("%s: %.4f overall;", title.c_str(), total ? static_cast<double>(right) / total : 0.0);
    for (int t = 0; t < 3; ++t)
    {
        const int row = c[t][0] + c[t][1] + c[t][2];
        std::printf(" %s %.4f", names[t], row ? static_cast<double>(c[t][t]) / row : 0.0);
    }
    std::printf("\n  true \\ said    drums    bass   other\n");
    for (int t = 0; t < 3; ++t)
        std::printf("  %11s  %7d %7d %7d\n", names[t], c[t][0], c[t][1], c[t][2]);
}

// Returns the part between the first and second hyphen, so "a-b-c" and "a-b" both give "b".
// Without a hyphen, npos + 1 wraps to 0 and the whole name comes back.
std::string family(const std::string& source)
{
    const auto first = source.find('-');
    const auto second = source.find('-', first + 1);
    return source.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: classifier_evaluate DUMP_PREFIX [LOGITS_OUT]\n";
        return 2;
    }
    const std::string prefix = argv[1];
    std::ifstream index(prefix + ".txt");
    std::ifstream audio(prefix + ".f32", std::ios::binary);
    if (!index || !audio)
    {
        std::cerr << "cannot open " << prefix << ".txt and .f32\n";
        return 1;
    }
    std::ofstream logitsOut;
    if (argc > 2)
        logitsOut.open(argv[2]);

    NeuralClassifier network;
    DrumClassifier cascade;
    // A family seen for the first time gets a zeroed matrix from the map's operator[], and the
    // sorted keys put the families in alphabetical order in the printout.
    std::map<std::string, Confusion> networkBy, cascadeBy;
    Confusion networkAll{}, cascadeAll{};
    std::string line;
    std::vector<float> samples;
    while (std::getline(index, line))
    {
        std::istringstream fields(line);
        Layer layer;
        fields >> layer.offset >> layer.length >> layer.rate >> layer.label >> layer.source;
        samples.resize(static_cast<size_t>(layer.length));
        // Seeking works in bytes: an offset of 1000 samples is byte 4000.
        audio.seekg(layer.offset * static_cast<long long>(sizeof(float)));
        audio.read(reinterpret_cast<char*>(samples.data()),
                   static_cast<std::streamsize>(layer.length * sizeof(float)));
        // The AudioBuffer refers to the vector's memory without copying it, so samples must not be
        // resized while the buffer is in use. Both classifiers read the same data.
        float* channels[] = {samples.data()};
        const juce::AudioBuffer<float> buffer(channels, 1, layer.length);

        const auto n = network.classify(buffer, layer.rate);
        const auto c = cascade.classify(buffer, layer.rate);
        const auto source = family(layer.source);
        // Counts the answer in the overall matrix and in its family's. Labels start at 0 but
        // categories at 1, so category 1 lands in column 0. The indices are unchecked: labels must
        // be 0 to 2 and categories 1 to 3.
        for (auto* m : {&networkAll, &networkBy[source]})
            ++(*m)[static_cast<size_t>(layer.label)][static_cast<size_t>(n.category - 1)];
        for (auto* m : {&cascadeAll, &cascadeBy[source]})
            ++(*m)[static_cast<size_t>(layer.label)][static_cast<size_t>(c.category - 1)];
        if (logitsOut)
            logitsOut << n.logits[0] << ' ' << n.logits[1] << ' ' << n.logits[2] << '\n';
    }
    print("network, all", networkAll);
    for (const auto& [source, m] : networkBy)
        print("network, " + source, m);
    print("cascade, all", cascadeAll);
    for (const auto& [source, m] : cascadeBy)
        print("cascade, " + source, m);
    return 0;
}
