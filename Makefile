# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD := build
NATIVE_BUILD := $(BUILD)/native
JOBS ?= $(shell nproc)

.PHONY: all bootstrap web native build test test-native test-web run run-fresh clean

all: build

bootstrap:
	@scripts/bootstrap

web: bootstrap
	cd web && npm run --silent build

native: web
	cmake -S native -B $(NATIVE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

test-native: native
	scripts/with-services ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $(JOBS)

test-web: web
	cd testing/chat-server && npm test --silent
	cd web && npx vitest run
	cd web && node --test e2e/
	cd web && ../scripts/in-netns node --test e2e-media/

test: build
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-web

# The local demo: the chat server double in demo mode and the client with its invite link.
run: build
	scripts/run-local

# The same, after forgetting the demo's accounts, sign-ins and client data.
run-fresh: build
	scripts/run-local --fresh

clean:
	rm -rf $(BUILD) web/dist
