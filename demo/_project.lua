-- The demo project: nothing to set up before the boot script runs.
print("demo: project script")
