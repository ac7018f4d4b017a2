# The two commands a user needs: `make run` and `make test`. Both first
# install whatever is missing (scripts/bootstrap), then build with CMake.

JOBS ?= $(shell nproc)
RUN_ARGS ?=

.PHONY: all bootstrap build run test test-asan target clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j $(JOBS)

# Builds only the simulator (not the test suite) and keeps the build's
# output in a log, shown when the build fails.
run: bootstrap
	@cmake --preset host >/dev/null
	@mkdir -p build/host
	@echo "make run: building keyvane-sim (log: build/host/make-run.log)"
	@cmake --build --preset host -j $(JOBS) --target keyvane-sim >build/host/make-run.log 2>&1 \
		|| { cat build/host/make-run.log; echo "make run: the build failed; its log is above" >&2; exit 1; }
	@scripts/run-panel $(RUN_ARGS)

# JOBS cores for the tests that compute (a CTest resource spec). The tests
# that keep time with the wall clock (real peers, web clients, browser
# pages) mostly wait and hold none: they run beside them, each holding one
# of two "clock" slots a core, so that no more of them run than the machine
# keeps in time. Tests of a few milliseconds hold one of JOBS "brief"
# slots: they fill the gaps between the others. The bounded fuzz runs take
# what is left idle. Up to 16 tests more than JOBS run at a time.
test: build
	@printf '{"version":{"major":1,"minor":0},"local":[{"cores":[{"id":"0","slots":%d}],"clock":[{"id":"0","slots":%d}],"brief":[{"id":"0","slots":%d}]}]}\n' $(JOBS) $$(( $(JOBS) * 2 )) $(JOBS) \
		>$(CURDIR)/build/host/test-cores.json
	@ctest --preset host -j $$(( $(JOBS) + 16 )) --resource-spec-file $(CURDIR)/build/host/test-cores.json

test-asan: bootstrap
	@cmake --preset host-asan >/dev/null
	@cmake --build --preset host-asan -j $(JOBS)
	@ctest --preset host-asan -j $(JOBS)

target: bootstrap
	@cmake --preset target >/dev/null
	@cmake --build --preset target -j $(JOBS)

clean:
	rm -rf build
