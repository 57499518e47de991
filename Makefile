# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD := build
NATIVE_BUILD := $(BUILD)/native
JOBS ?= $(shell nproc)
# The Node that the bootstrap fetches when the system's is too old for the page's tools (an absent
# folder on PATH costs nothing).
export PATH := $(CURDIR)/$(BUILD)/node/bin:$(PATH)

.PHONY: all bootstrap web native native-run build install test test-native test-web test-media test-netfault run run-fresh clean

all: build

bootstrap:
	@scripts/bootstrap

# The page is built only when what goes into it changed: its sources (not the tests), the page
# document, the build configuration or the locked packages. Its index.html stands for the build.
WEB_INPUTS := $(shell find web/src -type f ! -name '*.spec.ts' 2>/dev/null) \
	$(wildcard web/index.html web/package.json web/package-lock.json web/*.config.* web/tsconfig*.json)
WEB_BUILT := web/dist/index.html

# A failed step leaves no target behind that looks up to date.
.DELETE_ON_ERROR:

web: $(WEB_BUILT)

$(WEB_BUILT): $(WEB_INPUTS) | bootstrap
	cd web && npm run --silent build

# Configured once; `cmake --build` configures again by itself when a CMake file changed.
$(NATIVE_BUILD)/build.ninja: | bootstrap $(WEB_BUILT)
	cmake -S native -B $(NATIVE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

native: web $(NATIVE_BUILD)/build.ninja
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

# The program outside the source tree: `make install [PREFIX=/usr/local] [DESTDIR=staging folder]`.
PREFIX ?= /usr/local
install: web $(NATIVE_BUILD)/build.ninja
	cmake --build $(NATIVE_BUILD) -j $(JOBS) --target $(RUN_TARGETS) qm_icons
	DESTDIR="$(DESTDIR)" cmake --install $(NATIVE_BUILD) --prefix "$(PREFIX)"

# What `make run` starts: the client and the agents' relay. The tests, their hosts and the
# benchmarks are built by `make test` (and `make build`).
RUN_TARGETS := quillmarch quillmarch-hook

native-run: web $(NATIVE_BUILD)/build.ninja
	cmake --build $(NATIVE_BUILD) -j $(JOBS) --target $(RUN_TARGETS)

test-native: native
	scripts/with-services ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $(JOBS)

# The page's browser checks go by their file names: Node 22 takes a folder given to --test for a file.
test-web: web
	cd web && npm run --silent check
	cd testing/chat-server && npm test --silent
	cd web && npx vitest run
	cd web && node --test e2e/*.test.mjs

# Everything that opens a WebRTC connection: inside a network namespace with only loopback. Each
# file gets a namespace and desktop services of its own (the media server's ports are fixed, and
# what one file leaves in the sound server must not reach the next); all files run, then the
# target fails if any did. A first line "// services: OPTIONS" gives a file's services options.
MEDIA_ENV := QM_WEB_ENGINE_HOST=$(CURDIR)/$(NATIVE_BUILD)/qm_web_engine_host \
	QM_BINARY=$(CURDIR)/$(NATIVE_BUILD)/quillmarch QM_XEMBED_TRAY=$(CURDIR)/$(NATIVE_BUILD)/qm_xembed_tray

test-media: native
	@cd web && status=0; for file in e2e-media/*.test.mjs; do \
	  services=$$(sed -n '1s|^// services: ||p' $$file); \
	  ../scripts/in-netns ../scripts/with-services $$services env $(MEDIA_ENV) node --test $$file || status=1; \
	done; exit $$status

# A bad network: each file makes its own namespaces joined by a bridge, with loss, partitions and
# delay on the path between them (testing/netfault), inside a throwaway namespace of its own.
NETFAULT_TESTS := $(wildcard testing/netfault/*.test.mjs web/e2e-netfault/*.test.mjs)

test-netfault: native
	@status=0; for file in $(NETFAULT_TESTS); do \
	  services=$$(sed -n '1s|^// services: ||p' $$file); \
	  scripts/in-netns scripts/with-services $$services env $(MEDIA_ENV) node --test $$file || status=1; \
	done; exit $$status

test: build
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-web
	$(MAKE) --no-print-directory test-media
	$(MAKE) --no-print-directory test-netfault

# The local demo: the chat server double in demo mode and the client with its invite link.
run: native-run
	scripts/run-local

# The same, after forgetting the demo's accounts, sign-ins and client data.
run-fresh: native-run
	scripts/run-local --fresh

clean:
	rm -rf $(BUILD) web/dist
