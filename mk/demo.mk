# The demo: builds the editor and the save generator, writes a demo
# installation of generated saves under $(BUILD)/demo and runs the editor
# there, in this terminal. Each run starts from fresh saves.
DEMO_DIR ?= $(BUILD)/demo

.PHONY: demo demo-install

demo-install: ## a demo installation of generated saves in build/demo/
	$(call configure,AUTO)
	cmake --build $(BUILD) -j $(JOBS) --target qvn_edit qvn_savegen_tool
	mkdir -p $(DEMO_DIR)
	tools/make_demo.sh $(BUILD)/qvn_savegen $(DEMO_DIR)

demo: demo-install ## the editor on the demo installation, in this terminal
	cd $(DEMO_DIR) && $(abspath $(BUILD))/qvn_edit
