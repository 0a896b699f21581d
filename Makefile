# Thin wrapper over CMake. `make run` and `make test` are all a new machine
# needs: each target first runs $(SETUP), which installs the Debian packages
# it needs that are missing (SETUP=true skips that). CMAKE_FLAGS passes extra
# options (CI sets -DGCWINDOW_WERROR=ON); `make install PREFIX=DIR` installs
# into DIR (default /usr/local), with the Python package once `make python`
# (or `make test`) has built it.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
ARM_BUILD ?= build-arm
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
JOBS ?= 2
PREFIX ?= /usr/local
SETUP ?= scripts/setup.sh
SOURCES = $(wildcard $(foreach d,cli runs views bias engine records survey io scan counts seqtools tables python tests tests/consumer tests/fuzz bench docs/gen cmake/compat/report,$(d)/*.cpp $(d)/*.h))

.PHONY: all tool python run test limits install asan tsan fuzz cross-arm bench bench-gz bench-merge \
  bench-breakdowns bench-2bit bench-threads bench-bias bench-python format format-check clean

# Everything, the tests and the Python package included.
all:
	$(SETUP) test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGCWINDOW_BUILD_TESTS=ON \
	  -DGCWINDOW_BUILD_PYTHON=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The tool and its libraries: no test or benchmark library needed. A build
# folder that is already set up keeps its settings, so that `make install`
# or `make run` after `make test` neither drops the tests nor rebuilds.
tool:
	$(SETUP) run
	if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS); \
	else \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGCWINDOW_BUILD_TESTS=OFF \
	    -DGCWINDOW_BUILD_BENCH=OFF $(CMAKE_FLAGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS)

# The Python package gcwindow, in $(BUILD)/python (PYTHONPATH=$(BUILD)/python
# imports it); `make install` then installs it too. Like `tool`, a build
# folder already set up keeps its other settings.
python:
	$(SETUP) python
	if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) -DGCWINDOW_BUILD_PYTHON=ON $(CMAKE_FLAGS); \
	else \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGCWINDOW_BUILD_TESTS=OFF \
	    -DGCWINDOW_BUILD_BENCH=OFF -DGCWINDOW_BUILD_PYTHON=ON $(CMAKE_FLAGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS)

run: tool
	$(BUILD)/gcwindow 50 examples/example.fa

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The full sweep of limits (open files, address space, processes) across
# thread counts and inputs; make test runs a quick one.
limits: tool
	$(SETUP) test
	tests/limits_test.sh $(BUILD)/gcwindow full

install: tool
	cmake --install $(BUILD) --prefix $(PREFIX)

asan:
	$(SETUP) asan
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGCWINDOW_SANITIZE=ON \
	  -DGCWINDOW_BUILD_PYTHON=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests that run threads (and the binary, threaded, for the CLI's), under
# ThreadSanitizer in a build of their own.
TSAN_TARGETS = gcwindow SurveyJob_test BgzfDecoder_test RunReporter_test \
  InputFile_test TextRing_test Messages_test Progress_test cli_test CliBreakdown_test \
  TwoBitRanges_test BiasRun_test GzipPieceScan_test GzipRecordStream_test \
  BreakdownJob_test
TSAN_TESTS = ^(SurveyJob|BreakdownJob|GzipRecordStream|TwoBitRanges|BgzfDecoder|RunReporter|InputFile|TextRing|Messages|Progress)\.|^Cli\.(AnyNumberOfThreads|Compressed|PrintsExactly|ThreadsShortOfDescriptors)|^CliBreakdown\.AnyNumberOfThreads|^BiasRunFiles\.(UnitsOnSeveralThreads|AGzipGenome|ThreadsShortOfDescriptors|AGenomeFileIsOpenedOnce)|^GzipPieceScan\.PiecesOnSeveralThreads
tsan:
	$(SETUP) tsan
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGCWINDOW_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# Runs the scan fuzz target, then the 2bit one, then the deflate one, for
# FUZZ_SECONDS each; new inputs they find are kept in $(FUZZ_BUILD)/corpus,
# $(FUZZ_BUILD)/twobit-corpus and $(FUZZ_BUILD)/deflate-corpus, the seeds are
# in tests/fuzz/corpus, tests/fuzz/twobit-corpus and tests/fuzz/deflate-corpus.
fuzz:
	$(SETUP) fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DGCWINDOW_SANITIZE=ON -DGCWINDOW_BUILD_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target scan_fuzz twobit_fuzz deflate_fuzz -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/twobit-corpus $(FUZZ_BUILD)/deflate-corpus
	$(FUZZ_BUILD)/tests/scan_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=70000 \
	  -artifact_prefix=$(FUZZ_BUILD)/ \
	  -print_final_stats=1 $(FUZZ_BUILD)/corpus tests/fuzz/corpus
	$(FUZZ_BUILD)/tests/twobit_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  -artifact_prefix=$(FUZZ_BUILD)/twobit- \
	  -print_final_stats=1 $(FUZZ_BUILD)/twobit-corpus tests/fuzz/twobit-corpus
	$(FUZZ_BUILD)/tests/deflate_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=20000 \
	  -artifact_prefix=$(FUZZ_BUILD)/deflate- \
	  -print_final_stats=1 $(FUZZ_BUILD)/deflate-corpus tests/fuzz/deflate-corpus

# Cross-builds the scan and its tests for 64-bit ARM (NEON and portable
# kernels) and runs them under qemu-aarch64, with Debian's cross compiler and
# GoogleTest built for the target from its sources.
ARM_TOOLCHAIN = $(CURDIR)/cmake/aarch64-linux-gnu.cmake
ARM_GTEST = $(CURDIR)/$(ARM_BUILD)/googletest
cross-arm:
	$(SETUP) cross-arm
	cmake -S /usr/src/googletest -B $(ARM_GTEST)/build -DCMAKE_TOOLCHAIN_FILE=$(ARM_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=$(ARM_GTEST)/install
	cmake --build $(ARM_GTEST)/build -j $(JOBS)
	cmake --install $(ARM_GTEST)/build
	cmake -S . -B $(ARM_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(ARM_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	  -DGCWINDOW_SCAN_ONLY=ON -DGCWINDOW_CROSS_PREFIXES=$(ARM_GTEST)/install $(CMAKE_FLAGS)
	cmake --build $(ARM_BUILD) -j $(JOBS)
	ctest --test-dir $(ARM_BUILD) --output-on-failure -j $(JOBS)

bench:
	$(SETUP) bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGCWINDOW_BUILD_TESTS=ON \
	  -DGCWINDOW_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run_cli.sh $(BUILD)

bench-gz: tool
	$(SETUP) bench-gz
	bench/run_gz.sh $(BUILD)

bench-merge: tool
	$(SETUP) bench-merge
	bench/run_merge.sh $(BUILD)

bench-breakdowns: tool
	$(SETUP) bench-breakdowns
	bench/run_breakdowns.sh $(BUILD)

bench-2bit: tool
	$(SETUP) bench-2bit
	bench/run_2bit.sh $(BUILD)

# -t 1 against -t 2 (and wc -l, igzip -dc) on the 1 GB genome, its 24
# chromosomes, its gzip and BGZF copies, and peak memory.
bench-threads: tool
	$(SETUP) bench-threads
	bench/run_threads.sh $(BUILD)

# The GC bias mode against Picard and deepTools on a simulated E. coli BAM.
bench-bias:
	$(SETUP) bench-bias
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGCWINDOW_BUILD_TESTS=ON \
	  -DGCWINDOW_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target gcwindow bias_driver
	bench/run_bias.sh $(BUILD)

# The Python package against the tool, on the same genome and questions.
bench-python: python
	$(SETUP) bench-python
	bench/run_python.sh $(BUILD)

format:
	$(SETUP) format
	clang-format -i $(SOURCES)

format-check:
	$(SETUP) format
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(ARM_BUILD)
