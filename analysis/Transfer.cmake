# The dual-channel transfer function.
target_sources(sonalyx_analysis PRIVATE
  MMTransferFunction.cpp
)
