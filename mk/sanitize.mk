# The test suite under the sanitizers (.ci/sanitizers.sh): every test with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, the
# threaded and end-to-end tests with ThreadSanitizer in build-tsan/.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BUILD_FOLDERS += $(ASAN_BUILD) $(TSAN_BUILD)

.PHONY: sanitize

sanitize: ## the tests under AddressSanitizer, UBSan and ThreadSanitizer
	tools/packages.sh sanitize
	JOBS=$(JOBS) QVN_ASAN_BUILD=$(ASAN_BUILD) QVN_TSAN_BUILD=$(TSAN_BUILD) bash .ci/sanitizers.sh
