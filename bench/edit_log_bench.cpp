// The table's edit log at 100,000 and 1,000,000 rows: an edit (SetField, and AddEditedRow alone),
// the lookups of a row as edited (GetEditedRow, GetFieldEdited, FindUndoIndex) and SumColumn over
// every row, on a text table (CunlTable) read from a file in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/gridmoor/unl_table.h"

namespace {

// A folder of its own under the system's temporary folder, removed at exit.
const std::string& Folder() {
    static std::string folder;
    if (folder.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/edit_log_bench.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            fprintf(stderr, "no temporary folder\n");
            exit(1);
        }
        folder = pattern;
        atexit([] {
            const std::string command = "rm -rf '" + folder + "'";
            if (system(command.c_str()) != 0) {
                fprintf(stderr, "could not remove %s\n", folder.c_str());
            }
        });
    }
    return folder;
}

// A file of rows lines "<number>|name<number>|" (numbers 1..rows), made once per size.
std::string DataFile(int rows) {
    static std::map<int, std::string> made;
    auto it = made.find(rows);
    if (it != made.end()) {
        return it->second;
    }
    const std::string path = Folder() + "/rows" + std::to_string(rows) + ".unl";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    for (int i = 1; i <= rows; ++i) {
        fprintf(f, "%d|name%d|\r\n", i, i);
    }
    if (fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    made[rows] = path;
    return path;
}

// A table of rows rows, opened with frames of 1000 rows.
std::unique_ptr<CunlTable> OpenTable(benchmark::State& state, int rows) {
    auto t = std::make_unique<CunlTable>();
    if (t->Open(DataFile(rows).c_str(), 1000, 0, true) != 1000 || t->GetRowCount() != rows) {
        state.SkipWithError("the table did not open");
    }
    return t;
}

// Rows of a table in a fixed random order.
struct Rows {
    explicit Rows(int rows) : rng(7), pick(0, rows - 1) {}
    int Next() { return pick(rng); }
    std::mt19937 rng;
    std::uniform_int_distribution<int> pick;
};

// One field edited at a time, each of another row of the current frame: the edit log's cost
// without the frame reads a row elsewhere in the table would need.
void BM_SetFieldInFrame(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto t = OpenTable(state, rows);
    Rows pick(1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->SetField("edited", pick.Next(), 1));
    }
    state.counters["log entries"] = t->m_File.m_Undo.m_Index.m_nCount;
}

// One field edited at a time at rows all over the table: the row is read first, through the
// frame that holds it.
void BM_SetFieldAnywhere(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto t = OpenTable(state, rows);
    Rows pick(rows);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->SetField("edited", pick.Next(), 1));
    }
}

// A row's new text into the log, at rows all over the table.
void BM_AddEditedRow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto t = OpenTable(state, rows);
    Rows pick(rows);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->AddEditedRow("1|edited|", pick.Next()));
    }
}

// Lookups of rows as edited in a log where one row in a hundred is edited.
template <int kind>
void BM_Lookup(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto t = OpenTable(state, rows);
    for (int i = 0; i < rows; i += 100) {
        t->AddEditedRow("1|edited|", i);
    }
    Rows pick(rows);
    CSString out;
    for (auto _ : state) {
        const int row = pick.Next();
        if (kind == 0) {
            benchmark::DoNotOptimize(t->GetEditedRow(row, out));
        } else if (kind == 1) {
            benchmark::DoNotOptimize(t->GetEditedField(row, 1, out));
        } else {
            benchmark::DoNotOptimize(t->FindUndoIndex(row));
        }
    }
}
void BM_GetEditedRow(benchmark::State& state) {
    BM_Lookup<0>(state);
}
void BM_GetEditedField(benchmark::State& state) {
    BM_Lookup<1>(state);
}
void BM_FindUndoIndex(benchmark::State& state) {
    BM_Lookup<2>(state);
}

// The sum of the number column over every row, as edited: with no edit, and with one row in a
// hundred edited.
void BM_SumColumn(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool edited = state.range(1) != 0;
    auto t = OpenTable(state, rows);
    long long expected = static_cast<long long>(rows) * (rows + 1) / 2;
    if (edited) {
        for (int i = 0; i < rows; i += 100) {
            t->AddEditedRow("0|edited|", i);
            expected -= i + 1;
        }
    }
    for (auto _ : state) {
        const long long sum = t->SumColumn(0);
        if (sum != expected) {
            state.SkipWithError("wrong sum");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_SetFieldInFrame)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SetFieldAnywhere)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_AddEditedRow)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_GetEditedRow)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_GetEditedField)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_FindUndoIndex)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SumColumn)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
