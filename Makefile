# Developer commands; .ci/run calls the same targets.
R ?= R
RSCRIPT ?= Rscript
CLANG_FORMAT ?= $(shell command -v clang-format-16 || echo clang-format)
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := Quorvel_$(VERSION).tar.gz
SOURCES := $(shell find src inst/include inst/examples inst/generator tests/testthat -path '*/_snaps' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)

.PHONY: install test check demo example document format format-check clean
.PHONY: gctorture valgrind asan sweep stress bindings bindings-quick

install:
	$(R) CMD INSTALL --no-multiarch .

# The suite runs the bad-input sweep one child per function (a child that does not end
# cleanly has its cases run again one per child); `make sweep` runs one child per case.
test:
	QUORVEL_SWEEP_BATCH=$${QUORVEL_SWEEP_BATCH:-1} $(RSCRIPT) tools/run-tests.R

document:
	$(R) CMD INSTALL --no-multiarch . && \
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

# R CMD build (which builds the vignettes, and needs knitr, rmarkdown and pandoc) and
# R CMD check --as-cran on the built tarball, with the checks that need the network turned
# off, and the tests run as CRAN runs them (NOT_CRAN unset: the tests that build packages or
# run the sweep skip); fails on any ERROR, WARNING or NOTE but the expected compiled-code
# NOTE, and on a stack imbalance in the tests' output. CHECK_ARGS= adds options
# (--no-tests leaves the tests out).
check:
	rm -rf Quorvel.Rcheck $(TARBALL)
	$(R) CMD build .
	env -u NOT_CRAN _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_=false \
	_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
	$(R) CMD check --as-cran --no-manual $(CHECK_ARGS) $(TARBALL); \
	$(RSCRIPT) tools/check-log.R Quorvel.Rcheck/00check.log \
		$(if $(findstring --no-tests,$(CHECK_ARGS)),,tests)

# The example binding, built against the installed Quorvel: its demo; or its tests, its demo
# and R CMD check --as-cran of its tarball.
demo:
	$(RSCRIPT) tools/example.R demo

example:
	$(RSCRIPT) tools/example.R all
	$(RSCRIPT) tools/example.R check

format:
	$(CLANG_FORMAT) -i $(SOURCES)

format-check:
	$(CLANG_FORMAT) --dry-run --Werror $(SOURCES)

clean:
	rm -rf Quorvel.Rcheck $(TARBALL) src/*.o src/*/*.o src/*.so

# Reliability stages (CONTRIBUTING.md). Each runs against the Quorvel installed in R_LIBS, or
# in R's default library, so install first; FILTER= limits a run to matching test files.
# The checker stages run the bad-input sweep in batches (test-bad-input.R): one child per
# function under GC torture (whose cost grows with the child's heap, so a child runs few
# cases), four children under valgrind and the sanitizers (tools/valgrind.sh, tools/asan.sh),
# where starting a child costs more than most cases. Under GC torture a call repeated with
# equal arguments is tortured twice per process (helper-gctorture.R).
gctorture:
	QUORVEL_SWEEP_BATCH=$${QUORVEL_SWEEP_BATCH:-1} QUORVEL_GCTORTURE=1 \
		$(RSCRIPT) tools/run-tests.R $(if $(FILTER),"$(FILTER)")

valgrind:
	R="$(R)" bash tools/valgrind.sh $(if $(FILTER),"$(FILTER)")

asan:
	R="$(R)" RSCRIPT="$(RSCRIPT)" bash tools/asan.sh $(if $(FILTER),"$(FILTER)")

sweep:
	QUORVEL_SWEEP_BATCH=0 $(RSCRIPT) tools/run-tests.R bad-input

stress:
	QUORVEL_STRESS=1 $(RSCRIPT) tools/run-tests.R stress

# The proof bindings (tools/bindings.R): each binding of its table generated from its headers
# with the installed Quorvel (castxml, xml2 and the libraries' -dev packages needed), then its
# tests, R CMD check --as-cran, GC torture, valgrind and the sanitizers; BINDINGS= limits the
# run to some bindings, BINDINGS_DIR= keeps the packages and logs. bindings-quick runs only
# the generation and the tests.
bindings:
	$(RSCRIPT) tools/bindings.R $(BINDINGS)

bindings-quick:
	$(RSCRIPT) tools/bindings.R generate test $(BINDINGS)

# Benchmarks (bench/README.md). `make bench` installs the peers' packages when they are
# missing (bench/setup.sh), installs Quorvel into the first library of .libPaths() (R_LIBS
# first), and runs the full suite pinned to one CPU, writing bench/results.csv,
# bench/results.md and bench/ratios.png. `make bench-quick` runs the few-second mode against
# the installed Quorvel, as CI does; neither fails on a timing.
BENCH_CPU ?= $(shell echo $$(( $$(nproc) - 1 )))
BENCH_PIN := $(if $(shell command -v taskset),taskset -c $(BENCH_CPU))

.PHONY: bench bench-setup bench-quick

bench-setup:
	bash bench/setup.sh

bench: bench-setup install
	$(BENCH_PIN) $(RSCRIPT) bench/run.R --out bench

bench-quick:
	$(RSCRIPT) bench/run.R --quick
