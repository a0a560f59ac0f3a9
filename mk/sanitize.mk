# The test suite under the sanitizers (.ci/sanitizers.sh): every test with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, the
# threaded and end-to-end tests with ThreadSanitizer in build-tsan/.
.PHONY: sanitize

sanitize:
	tools/packages.sh sanitize
	JOBS=$(JOBS) bash .ci/sanitizers.sh
